// The audit-log listing and the settings and preference commands.
#include "store/settings.h"

#include <cstdint>
#include <optional>
#include <string>

#include "base/json.h"
#include "commands/registry.h"
#include "core/command_binding.h"
#include "store/audit.h"
#include "store/database.h"
#include "store/hotkey_choice.h"

namespace zolt::commands {

namespace {

// settings_set_user compares the page's key with this text exactly, so the page has to store the
// hotkey under the same spelling.
constexpr const char* kHotkeySetting = "voice.dictation.hotkey";

// Starts from an explicit empty object so that an empty map answers {} and not null.
Json map_to_object(const std::map<std::string, Json>& values) {
  Json object = Json::object();
  for (const auto& [key, value] : values) object[key] = value;
  return object;
}

// An absent limit is passed on as an empty optional; no default is chosen here.
Result<Json> audit_list(AppState& state, std::optional<std::uint32_t> limit) {
  auto connection = state.db->lock();
  return store::audit_entries(*connection, limit);
}

Result<Json> settings_get_user(AppState& state) {
  auto connection = state.db->lock();
  return map_to_object(TRY(store::settings_load(*connection, "user")));
}

// The key is checked before the lock is taken. If the store fails, TRY returns before the hotkey
// is switched, so the choice in force keeps matching the stored one. An absent value takes the
// same path, and hotkey_chord_from_setting receives the empty optional.
Result<void> settings_set_user(AppState& state, const std::string& key, const std::optional<Json>& value) {
  TRY(store::check_setting_key(key));
  {
    auto connection = state.db->lock();
    TRY(store::settings_store(*connection, "user", key, value));
  }
  // Switched after the lock is released, and only once the value is stored.
  if (key == kHotkeySetting) store::set_hotkey_choice(store::hotkey_chord_from_setting(value));
  return {};
}

// Loads the whole "prefs" scope and picks one entry from it. A key that was never set answers
// null, not an error.
Result<Json> prefs_get(AppState& state, const std::string& key) {
  TRY(store::check_pref_key(key));
  auto connection = state.db->lock();
  auto values = TRY(store::settings_load(*connection, "prefs"));
  const auto found = values.find(key);
  return found == values.end() ? Json() : std::move(found->second);
}

// Reading and writing must name the same scope, "prefs", which is separate from the "user" scope
// of the settings commands.
Result<void> prefs_set(AppState& state, const std::string& key, const std::optional<Json>& value) {
  TRY(store::check_pref_key(key));
  auto connection = state.db->lock();
  return store::settings_store(*connection, "prefs", key, value);
}

}  // namespace

void register_settings_commands(core::CommandTable& table) {
  using core::bind_command;
  using core::CommandMode;
  table.add(bind_command("audit_list", CommandMode::Task, {"limit"}, &audit_list));
  table.add(bind_command("prefs_get", CommandMode::Task, {"key"}, &prefs_get));
  table.add(bind_command("prefs_set", CommandMode::Task, {"key", "value"}, &prefs_set));
  table.add(bind_command("settings_get_user", CommandMode::Task, {}, &settings_get_user));
  table.add(bind_command("settings_set_user", CommandMode::Task, {"key", "value"}, &settings_set_user));
}

}  // namespace zolt::commands
