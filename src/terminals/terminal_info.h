// TerminalInfo: the description of one terminal, kept under the session's meta lock and answered as JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace zolt::terminals {

struct TerminalInfo {
  std::uint32_t id = 0;
  std::string title;
  std::string program;
  std::vector<std::string> args;
  std::string cwd;
  bool agent = false;  // "agent" or "shell"
  std::optional<std::string> agent_id;
  std::optional<std::uint32_t> pid;
  std::uint64_t started_ms = 0;
  bool running = true;
  std::optional<std::uint32_t> exit_code;
  std::optional<std::uint64_t> ended_ms;
  std::uint16_t cols = 2;
  std::uint16_t rows = 2;
  std::optional<std::int64_t> profile_id;
  std::optional<std::string> conversation_id;
  std::optional<std::string> worktree_id;
  // Only an agent launch fills this, in its own answer; the kept record never has one.
  std::optional<std::string> launch_outcome;
  std::optional<std::uint64_t> last_input_ms;
  std::optional<std::uint64_t> last_output_ms;
  std::optional<std::uint64_t> last_own_output_ms;
  std::optional<Json> hook;
  // Kept but never serialised.
  std::optional<std::uint64_t> last_resize_ms;
  std::optional<std::string> hook_token;
};

// The JSON object in field order; `launchOutcome` is left out when there is none.
Json terminal_info_json(const TerminalInfo& info);

// Wall-clock milliseconds, 0 when the clock reads before the epoch.
std::uint64_t wall_ms();

}  // namespace zolt::terminals
