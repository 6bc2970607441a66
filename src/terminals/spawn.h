// spawn_terminal: starts a program in a new pseudo-terminal and registers it as a terminal.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "terminals/pipeline.h"
#include "terminals/terminal_table.h"

namespace zolt::terminals {

// One change of a child's environment: a value sets the variable, none removes it.
using EnvChange = std::pair<std::string, std::optional<std::string>>;

struct TerminalSpawnRequest {
  std::string program;  // an absolute path, or a name looked up on the child's PATH
  std::vector<std::string> args;
  std::string cwd;
  std::string title;
  std::vector<EnvChange> env;  // applied last, after TERM, COLORTERM and TERM_PROGRAM
  // The application's clean-up for every outside program it starts (the AppImage variables), applied
  // before the terminal's own variables; the caller passes them in from the application core.
  std::vector<EnvChange> fixes;
  bool agent = false;
  std::optional<std::string> agent_id;
  std::optional<std::int64_t> profile_id;
  std::optional<std::string> conversation_id;
  std::optional<std::string> worktree_id;
  std::optional<std::string> hook_token;
  std::optional<TerminalExitCallback> on_exit;
  std::uint16_t cols = 80;
  std::uint16_t rows = 24;
};

// The child's environment as "NAME=value" entries: the program's own environment, SHELL when missing,
// the fixes, TERM, COLORTERM, TERM_PROGRAM, then the request's changes.
std::vector<std::string> terminal_child_environment(const std::vector<EnvChange>& fixes,
                                                    const std::vector<EnvChange>& request_env);

// Starts the request's program and registers the terminal under the id `take_id` hands out (taken only
// once the child runs). Answers its TerminalInfo, or a Terminal error; a failure after registration
// takes the entry out again and kills its process group.
Result<TerminalInfo> spawn_terminal(const std::shared_ptr<TerminalTable>& table,
                                    const std::function<std::uint32_t()>& take_id, TerminalSpawnRequest request,
                                    std::optional<TerminalEventSink> channel,
                                    std::optional<TerminalEventSink> observer);

}  // namespace zolt::terminals
