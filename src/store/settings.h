// The settings store: JSON values by scope ("user", "window", "prefs") and key, and the key rules.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "store/connection.h"

namespace zolt::store {

// Every stored value of the scope, keys in ascending byte order. Rows whose text is not JSON are skipped.
Result<std::map<std::string, Json>> settings_load(Connection& connection, std::string_view scope);

// Stores `value` as compact JSON text, or deletes the key when there is no value.
Result<void> settings_store(Connection& connection, std::string_view scope, std::string_view key,
                            const std::optional<Json>& value);

// User setting keys: 1 to 200 bytes of ASCII letters, digits and "$-./@[]_".
Result<void> check_setting_key(std::string_view key);

// Preference keys: 1 to 400 characters, none of them a control character.
Result<void> check_pref_key(std::string_view key);

// The key as a quoted string with backslash escapes, as refusals show it.
std::string quoted_key(std::string_view key);

}  // namespace zolt::store
