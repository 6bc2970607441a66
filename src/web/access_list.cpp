/*
 * Decides whether a page may run a command by looking up the command's key in a table of grants.
 * The build step fills that table for the window labelled main. The check step first asks whether
 * the list applies to the call, then whether a grant matches the caller. An empty result has two
 * meanings: from resolve it means refused, from check it means the call may go on.
 */
#include "web/access_list.h"

#include <algorithm>
#include <initializer_list>

#include <fmt/format.h>

namespace zolt::web {

namespace {

// Keys take the form plugin:app|version, and a lookup must spell them the same way. Each grant is
// appended, so a command listed twice, such as is_maximized for window, holds two equal grants and
// resolve answers both.
void grant(std::map<std::string, std::vector<CommandGrant>>& allowed, std::string_view plugin,
           std::initializer_list<std::string_view> commands) {
  for (std::string_view command : commands) {
    allowed[fmt::format("plugin:{}|{}", plugin, command)].push_back(CommandGrant{true, {}, {"main"}, {}});
  }
}

bool label_matches(const std::vector<std::string>& patterns, const std::string& label) {
  return std::find(patterns.begin(), patterns.end(), label) != patterns.end();
}

// A local grant does not serve a remote page, nor the reverse. One label match is enough: grants
// made by build carry no web view labels, so for them the window label main decides.
bool grant_matches(const CommandGrant& g, const CallerPage& caller) {
  if (g.local != caller.local) return false;
  if (!g.local && !caller.url.starts_with(g.remote_pattern)) return false;
  return label_matches(g.webview_labels, caller.webview_label) || label_matches(g.window_labels, caller.window_label);
}

}  // namespace

InterfaceAccessList InterfaceAccessList::build() {
  InterfaceAccessList list;
  auto& a = list.m_allowed;
  // The default sets of the core plugins.
  grant(a, "app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
                   "supports_multiple_windows", "version", "framework_version"});
  grant(a, "event", {"emit", "emit_to", "listen", "unlisten"});
  grant(a, "image", {"from_bytes", "from_path", "new", "rgba", "size"});
  grant(a, "menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
                    "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
                    "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
                    "set_checked", "set_enabled", "set_icon", "set_text", "text"});
  grant(a, "path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                    "resolve_directory"});
  grant(a, "resources", {"close"});
  grant(a, "tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
                    "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
                    "set_title", "set_tooltip", "set_visible"});
  grant(a, "webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"});
  grant(a, "window", {"activity_name", "available_monitors", "current_monitor", "cursor_position",
                      "get_all_windows", "inner_position", "inner_size", "internal_toggle_maximize",
                      "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused",
                      "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
                      "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
                      "primary_monitor", "scale_factor", "scene_identifier", "theme", "title"});
  // The window operations the page's own title bar and frame need beyond the defaults.
  grant(a, "window", {"close", "destroy", "minimize", "toggle_maximize", "set_title", "start_dragging",
                      "start_resize_dragging", "is_maximized", "internal_toggle_maximize"});
  grant(a, "dialog", {"open", "save"});
  return list;
}

std::optional<std::vector<CommandGrant>> InterfaceAccessList::resolve(std::string_view key,
                                                                      const CallerPage& caller) const {
  const std::string name(key);
  // Denials come first and look only at local or remote, not at labels or URL, so one of them
  // overrides whatever grants the key has.
  if (auto denied = m_denied.find(name); denied != m_denied.end()) {
    for (const auto& g : denied->second) {
      if (g.local == caller.local) return std::nullopt;
    }
  }
  const auto found = m_allowed.find(name);
  if (found == m_allowed.end()) return std::nullopt;
  std::vector<CommandGrant> matching;
  for (const auto& g : found->second) {
    if (grant_matches(g, caller)) matching.push_back(g);
  }
  // An empty list becomes no value, so a caller that gets a result holds at least one grant.
  if (matching.empty()) return std::nullopt;
  return matching;
}

bool InterfaceAccessList::applies(std::string_view key, const CallerPage& caller) const {
  return key.starts_with("plugin:") || !caller.local || m_app_commands;
}

std::optional<std::string> InterfaceAccessList::check(std::string_view key, const CallerPage& caller) const {
  // This key starts with plugin: and build grants it nothing, so without the early exit the lookup
  // below would refuse it.
  if (key == kFetchChannelCommand) return std::nullopt;
  if (!applies(key, caller)) return std::nullopt;
  if (resolve(key, caller)) return std::nullopt;
  return fmt::format("Command {} not allowed by ACL", key);
}

}  // namespace zolt::web
