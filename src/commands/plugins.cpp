// The plugin and skill commands: listing, installing and removing plugins and skills, a plugin's pane
// pages and images, and opening the skills folder.
#include <optional>
#include <string>

#include "commands/registry.h"
#include "core/command_binding.h"
#include "core/desktop_helpers.h"
#include "platform/events.h"
#include "plugins/plugin_install.h"
#include "plugins/plugin_listing.h"
#include "plugins/plugin_pane.h"
#include "plugins/skill_install.h"
#include "plugins/skills.h"
#include "store/audit.h"
#include "store/database.h"

namespace zolt::commands {

namespace {

// Skill installs and removals emit this event too, and it carries null, so a listener has to
// refresh both the plugin and the skill list.
void emit_plugins_changed() {
  platform::emit_event("plugins-changed", Json());
}

Json plugins_list(AppState& state) {
  Json list = Json::array();
  for (const auto& plugin : plugins::list_plugins(state.plugins.plugins))
    list.push_back(plugins::plugin_to_json(plugin));
  return list;
}

// The order matters: a failed install returns through TRY, so an audit row and an event exist only
// for a plugin that was installed.
Result<Json> plugin_install(AppState& state, const std::string& path) {
  const auto plugin = TRY(plugins::install_plugin(state.plugins.plugins, path));
  // The manifest is dereferenced without a test, so this relies on install_plugin returning a
  // plugin whose manifest is set whenever it succeeds.
  store::audit_record(*state.db, "plugin.install", plugin.id, plugin.manifest->version);
  emit_plugins_changed();
  return plugins::plugin_to_json(plugin);
}

// Keeps the same order as plugin_install: remove, record, then announce, with nothing recorded or
// announced on failure.
Result<void> plugin_uninstall(AppState& state, const std::string& id) {
  TRY(plugins::uninstall_plugin(state.plugins.plugins, id));
  store::audit_record(*state.db, "plugin.uninstall", id);
  emit_plugins_changed();
  return {};
}

// Like plugin_image below, this only reads and hands back the text or the error unchanged, so it
// leaves no audit row and sends no event.
Result<std::string> plugin_pane_html(AppState& state, const std::string& id, const std::string& pane) {
  return plugins::plugin_pane_html(state.plugins.plugins, id, pane);
}

Result<std::string> plugin_image(AppState& state, const std::string& id, const std::string& path) {
  return plugins::plugin_image(state.plugins.plugins, id, path);
}

Json skills_list(AppState& state) {
  // Workspace skills come only from a workspace whose every root is trusted, and only from its first root.
  std::optional<std::string> root;
  // Trust is tested before the roots are read. If the workspace is not trusted or has no root,
  // root stays empty and collect_skills still runs on the two folders of the application state, so
  // the list is shorter but the command does not fail.
  if (open_workspace_trust(state) == TrustLevel::Trusted) {
    if (const auto roots = workspace_roots(state); roots && !roots->empty()) root = roots->front();
  }
  Json list = Json::array();
  for (const auto& skill : plugins::collect_skills(state.plugins.skills, state.plugins.plugins, root)) {
    list.push_back(plugins::skill_to_json(skill));
  }
  return list;
}

Result<Json> skill_install(AppState& state, const std::string& path) {
  const auto skill = TRY(plugins::install_skill(state.plugins.skills, path));
  // The row's target is the skill's name, while skill_remove records the directory argument, so
  // the two rows of one skill need not carry the same target.
  store::audit_record(*state.db, "skill.install", skill.name);
  emit_plugins_changed();
  return plugins::skill_to_json(skill);
}

// dir is passed to remove_skill together with the skills folder, and it must be the value that
// identifies the skill there, not a display name.
Result<void> skill_remove(AppState& state, const std::string& dir) {
  TRY(plugins::remove_skill(state.plugins.skills, dir));
  store::audit_record(*state.db, "skill.remove", dir);
  emit_plugins_changed();
  return {};
}

Result<void> skills_reveal(AppState& state) {
  // Ensured first because xdg-open cannot open a path that does not exist; an error here returns
  // before the desktop is asked.
  TRY(plugins::ensure_folder(state.plugins.skills));
  return core::xdg_open_path(state.plugins.skills);
}

}  // namespace

// Each key list must follow its handler's parameter order after AppState; a handler that takes
// only the state has an empty list.
void register_plugins_commands(core::CommandTable& table) {
  using core::bind_command;
  using core::CommandMode;
  table.add(bind_command("plugins_list", CommandMode::Task, {}, &plugins_list));
  table.add(bind_command("plugin_install", CommandMode::Task, {"path"}, &plugin_install));
  table.add(bind_command("plugin_uninstall", CommandMode::Task, {"id"}, &plugin_uninstall));
  table.add(bind_command("plugin_pane_html", CommandMode::Task, {"id", "pane"}, &plugin_pane_html));
  table.add(bind_command("plugin_image", CommandMode::Task, {"id", "path"}, &plugin_image));
  table.add(bind_command("skills_list", CommandMode::Task, {}, &skills_list));
  table.add(bind_command("skill_install", CommandMode::Task, {"path"}, &skill_install));
  table.add(bind_command("skill_remove", CommandMode::Task, {"dir"}, &skill_remove));
  table.add(bind_command("skills_reveal", CommandMode::Task, {}, &skills_reveal));
}

}  // namespace zolt::commands
