// What a plugin command does when it runs: one of six actions, read from the manifest, checked against
// the rest of the manifest, and handed to the interface, which carries it out.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "plugins/detail/positioned_json.h"

namespace zolt::plugins {

struct NotifyAction {
  std::string message;
  std::optional<std::string> level;
};
struct OpenPaneAction {
  std::string pane;
};
struct OpenUrlAction {
  std::string url;
};
struct RunInTerminalAction {
  std::string command;
  std::optional<std::string> cwd;
};
struct CallToolAction {
  std::string server;
  std::string tool;
  std::optional<Json> arguments;
};
struct CommandAction {
  std::string command;
};

using Action =
    std::variant<NotifyAction, OpenPaneAction, OpenUrlAction, RunInTerminalAction, CallToolAction, CommandAction>;

struct CommandContribution;

// Reads an action in its object form ({"type": tag, fields...}) or its array form ([tag, fields...]).
std::expected<Action, std::string> decode_action(const detail::PosJson& value);

// The checks an action must pass beyond its JSON form; `commands` are all of the manifest's commands.
Result<void> check_action(const Action& action, std::string_view command_prefix,
                          const std::unordered_set<std::string>& pane_ids,
                          const std::vector<CommandContribution>& commands);

// {"type", fields in order}, absent optional fields as null.
Json action_to_json(const Action& action);

}  // namespace zolt::plugins
