// The credential store: secrets by name in the desktop Secret Service, or in a private file when none answers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace zolt::store {

Result<void> secret_set(std::string_view name, std::string_view value);
// The stored value, or nothing when the name is not stored.
Result<std::optional<std::string>> secret_get(std::string_view name);
// Succeeds also when the name is not stored.
Result<void> secret_delete(std::string_view name);

enum class SecretBackend { SecretService, File };

// Where secrets go in this process: decided at first use (the Secret Service when one answers on the
// session bus and has a default collection to keep values in, else the file) and kept for the rest of the run, so values never straddle two stores.
SecretBackend secret_backend();
// Fixes the back end instead (tests, and callers that know better).
void set_secret_backend(SecretBackend backend);

// ZOLT_CREDENTIAL_PREFIX when set, valid UTF-8 and not blank (used untrimmed); else "ZOLTMIRVA".
std::string credential_prefix();

// The key a name is stored under: the prefix, "/", the name.
std::string credential_key(std::string_view name);

// Refusals of a bad name (1 to 300 bytes of UTF-8 without control characters) or a value over 2560 bytes.
Result<void> check_secret_name(std::string_view name);
Result<void> check_secret_value(std::string_view value);

}  // namespace zolt::store
