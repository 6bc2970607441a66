// Processes of a terminal's tree by id and start time, so that a later sweep kills only the very
// processes it saw and never an unrelated program that got a reused id.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace zolt::terminals {

struct ProcessStamp {
  pid_t pid = 0;
  std::uint64_t start_time = 0;  // in clock ticks since boot, as the system reports it
  bool operator==(const ProcessStamp&) const = default;
};

// The start time of a live (not zombie) process, or nothing.
std::optional<std::uint64_t> process_start_time(pid_t pid);

// Every root and every process descending from one, with their start times.
std::vector<ProcessStamp> process_tree_snapshot(const std::vector<pid_t>& roots);

// Sends SIGKILL to each listed process that still runs with the same start time; answers how many.
std::size_t kill_survivors(const std::vector<ProcessStamp>& processes);

}  // namespace zolt::terminals
