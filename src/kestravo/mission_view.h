// The read-only views of the planner: the missions of the open folder with their task counts, and one
// mission in full (tasks, edges, recent log, its sessions and its review branch's worktree mission).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "kestravo/agent_host.h"
#include "kestravo/records.h"
#include "kestravo/state.h"

namespace zolt::kestravo {

// The log entries a view shows, whatever the length of the log.
inline constexpr std::uint32_t kViewEvents = 200;

struct TaskCounts {
  std::uint32_t total = 0;
  std::uint32_t done = 0;
  std::uint32_t busy = 0;     // running or verifying
  std::uint32_t stopped = 0;  // blocked, failed or cancelled

  bool operator==(const TaskCounts&) const = default;
};

TaskCounts count_tasks(const std::vector<KestravoTask>& tasks);
Json task_counts_to_json(const TaskCounts& counts);

// [{"mission", "counts"}] for the missions of the open workspace's first root, newest first; [] with no
// workspace open.
Result<Json> mission_list(AgentHost& host);

// {"mission", "tasks", "edges", "events", "sessions", "plannerSession", "review"} of any mission.
Result<Json> mission_view(KestravoState& planner, AgentHost& host, std::string_view id);

}  // namespace zolt::kestravo
