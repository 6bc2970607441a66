// The kernel's figures for one process (/proc/PID/stat) and the walk down a process tree, shared
// by the terminals' sweep and the program's process table.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace zolt::base {

struct ProcStat {
  pid_t pid = 0;
  pid_t parent = 0;  // 0 when the process has none (the first process, kernel threads)
  pid_t group = 0;    // its process group
  pid_t session = 0;  // its session
  char state = '?';  // 'R', 'S', 'Z' (a zombie), …
  std::uint64_t cpu_ticks = 0;      // user plus system time, in clock ticks
  std::uint64_t start_time = 0;     // clock ticks after boot; with the pid it names one process
  std::uint64_t resident_pages = 0;

  // A zombie, or a process being torn down: it runs no more code.
  bool ended() const { return state == 'Z' || state == 'X'; }
};

// Reads /proc/PID/stat; nothing when the process is gone or the line cannot be read.
std::optional<ProcStat> read_proc_stat(pid_t pid);

// The ids of every process /proc lists now, in no particular order.
std::vector<pid_t> list_proc_pids();

// The roots and every process descending from one, each once: the roots in the order given, then
// their children, then grandchildren. `parents` maps a pid to its parent's.
std::vector<pid_t> process_tree_walk(const std::map<pid_t, pid_t>& parents, const std::vector<pid_t>& roots);

}  // namespace zolt::base
