// The desktop Secret Service (through libsecret) as a credential back end.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace zolt::store {

// Whether a Secret Service answers on the session bus (asked without waiting long) and has a default
// collection that values can be stored in.
bool secret_service_available();

// Items carry the attribute "key" (the prefixed name) under the schema "org.zoltmirva.Workbench.Credential".
Result<void> secret_service_store(const std::string& key, std::string_view value);
Result<std::optional<std::string>> secret_service_lookup(const std::string& key);
Result<void> secret_service_clear(const std::string& key);

}  // namespace zolt::store
