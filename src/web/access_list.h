// The interface access list: which framework plugin operations the main window's pages may call.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zolt::web {

struct CommandGrant {
  bool local = true;                      // local pages only; remote grants carry a URL pattern
  std::string remote_pattern;             // unused while every grant is local
  std::vector<std::string> window_labels;  // literal labels (no wildcard is used)
  std::vector<std::string> webview_labels;
};

// Who is calling: the page's kind and the labels of its web view and window.
struct CallerPage {
  bool local = true;
  std::string url;
  std::string webview_label;
  std::string window_label;
};

class InterfaceAccessList {
 public:
  // The list the application is built with.
  static InterfaceAccessList build();

  // The grants matching the call, or nothing when it is not allowed.
  std::optional<std::vector<CommandGrant>> resolve(std::string_view key, const CallerPage& caller) const;

  // Whether the list is consulted for this call: every plugin operation and every call from a
  // remote page; application commands of local pages are not.
  bool applies(std::string_view key, const CallerPage& caller) const;

  // The refusal text, or nothing when the call may go on. The channel-fetch command is exempt.
  std::optional<std::string> check(std::string_view key, const CallerPage& caller) const;

  const std::map<std::string, std::vector<CommandGrant>>& allowed() const { return m_allowed; }

 private:
  std::map<std::string, std::vector<CommandGrant>> m_allowed;
  std::map<std::string, std::vector<CommandGrant>> m_denied;
  bool m_app_commands = false;
};

// The bridge's own command that hands a queued large channel message to the page.
inline constexpr std::string_view kFetchChannelCommand = "plugin:__bridge|fetch";

}  // namespace zolt::web
