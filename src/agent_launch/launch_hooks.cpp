#include "agent_launch/launch_hooks.h"

#include <algorithm>
#include <mutex>

#include "agents/hook_settings.h"
#include "store/database.h"
#include "store/settings.h"

namespace zolt::agent_launch {

namespace {

// Only the boolean false turns hooks off; an unreadable store, no value or any other value (even the
// string "false") leaves them on.
bool hooks_turned_off(AppState& state) {
  if (!state.db) return false;
  auto connection = state.db->lock();
  const auto settings = store::settings_load(*connection, "user");
  if (!settings) return false;
  const auto found = settings->find(std::string(kClaudeHooksSetting));
  return found != settings->end() && found->second.is_boolean() && !found->second.get<bool>();
}

// The last detection's flag check says the installed version's help does not list the settings option.
bool settings_option_missing(AppState& state, const agents::AgentSpec& spec) {
  std::lock_guard lock(state.detected_agents_lock);
  if (!state.detected_agents) return false;
  for (const auto& detection : *state.detected_agents) {
    if (detection.id != spec.id || !detection.flag_check) continue;
    const auto& missing = detection.flag_check->missing;
    return std::find(missing.begin(), missing.end(), *spec.settings_flag) != missing.end();
  }
  return false;
}

}  // namespace

LaunchSettings launch_settings_argument(AppState& state, const agents::AgentSpec& spec,
                                        std::optional<std::uint16_t> port,
                                        const std::vector<std::string>& readable_folders) {
  LaunchSettings out;
  if (!spec.settings_flag || settings_option_missing(state, spec)) return out;
  if (port && !hooks_turned_off(state)) {
    if (const auto file = agents::ensure_hooks_settings_file(state.data_dir, *port, readable_folders)) {
      out.argument = *spec.settings_flag + "=" + *file;
      out.hooks = true;
      return out;
    }
  }
  if (!readable_folders.empty()) {
    out.argument = *spec.settings_flag + "=" + agents::folders_settings_json(readable_folders);
  }
  return out;
}

}  // namespace zolt::agent_launch
