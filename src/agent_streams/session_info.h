// ChatSessionInfo: the record of one stream session as the interface sees it, kept under the
// session's shared-state lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agent_streams/chat_event.h"
#include "agents/launch_outcome.h"
#include "base/json.h"

namespace zolt::agent_streams {

struct ChatSessionInfo {
  std::uint32_t id = 0;
  std::string agent_id;
  std::string title;
  std::string cwd;
  std::string program;
  std::vector<std::string> args;
  std::optional<std::uint32_t> pid;
  std::uint64_t started_ms = 0;
  bool running = true;
  std::optional<std::int32_t> exit_code;
  ChatSessionState state = ChatSessionState::Starting;
  std::optional<std::string> conversation_id;
  std::optional<agents::LaunchOutcome> launch_outcome;
  std::optional<Json> info;
  std::optional<std::uint64_t> last_output_ms;
  std::optional<std::uint64_t> last_input_ms;
  std::optional<std::int64_t> profile_id;
  std::optional<std::string> worktree_id;
  std::optional<std::string> mission_id;
};

}  // namespace zolt::agent_streams
