// Agent runs: one row per launch of a teammate, opened at launch and closed once when it ends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "store/connection.h"

namespace zolt::composer {

struct AgentRun {
  std::int64_t id = 0;
  std::int64_t profile_id = 0;
  std::string engine;
  std::string cwd;
  std::optional<std::string> task;
  std::int64_t started_ms = 0;
  std::optional<std::int64_t> ended_ms;
  std::optional<std::int64_t> exit_code;
  std::optional<std::string> end_reason;
};

// {"id", "profileId", "engine", "cwd", "task", "startedMs", "endedMs", "exitCode", "endReason"} in this
// order.
Json agent_run_to_json(const AgentRun& run);

// The end reasons the launch code writes.
inline constexpr std::string_view kRunExited = "exited";
inline constexpr std::string_view kRunFailedToStart = "failed to start";

// Opens a run for a launch of teammate `profile_id` and answers its id.
Result<std::int64_t> agent_run_start(store::Connection& connection, std::int64_t profile_id, std::string_view engine,
                                     std::string_view cwd, std::optional<std::string_view> task);

// Closes an open run: the first end written wins, and ending an unknown or closed run does nothing.
Result<void> agent_run_end(store::Connection& connection, std::int64_t run_id, std::optional<int> exit_code,
                           std::string_view reason);

// One teammate's runs, newest start first (equal starts: the larger id first), at most `limit`.
Result<std::vector<AgentRun>> agent_runs_of_profile(store::Connection& connection, std::int64_t profile_id,
                                                    std::uint32_t limit);

}  // namespace zolt::composer
