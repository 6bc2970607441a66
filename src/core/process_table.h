// The process table: one long-lived snapshot of the system's processes, refreshed on demand, for
// finding every descendant of a process and for the memory and processor figures of the status bar.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"

namespace zolt::core {

struct ProcessRecord {
  pid_t pid = 0;
  std::optional<pid_t> parent;
  std::uint64_t start_time = 0;  // clock ticks after boot; only compared for equality
  std::uint64_t memory_bytes = 0;
  float cpu_percent = 0;  // of one processor, so it can exceed 100
  std::uint64_t cpu_ticks = 0;
  std::int64_t measured_ms = 0;  // monotonic time of the reading behind cpu_ticks
};

// One member of a process tree recorded before the tree is ended.
struct ProcessSnapshot {
  std::uint64_t start_time = 0;
  pid_t pid = 0;
  bool operator==(const ProcessSnapshot&) const = default;
};

// A process whose figures the status display shows: a terminal or a stream session.
struct SessionProcess {
  std::uint64_t id = 0;
  pid_t pid = 0;
};

// The root and every descendant of it in a pid → parent map; the root is in even when absent.
std::set<pid_t> process_tree_members(const std::map<pid_t, pid_t>& parents, pid_t root);

class ProcessTable {
 public:
  // Sets the starting point of the overall processor figure.
  ProcessTable();

  std::vector<ProcessSnapshot> process_tree_snapshot(const std::vector<pid_t>& roots);
  // Sends SIGKILL to each recorded process that still runs with the same start time; answers how many.
  std::size_t kill_survivors(const std::vector<ProcessSnapshot>& record);
  // The "system_stats" answer for the program and the given sessions (in the order given).
  Json system_stats(const std::vector<SessionProcess>& sessions);

 private:
  void refresh_processes_locked(bool with_usage);
  void refresh_cpu_locked();
  void refresh_memory_locked();
  std::map<pid_t, pid_t> parent_map_locked() const;

  std::mutex m_mutex;
  std::map<pid_t, ProcessRecord> m_processes;
  std::uint64_t m_total_memory = 0;
  std::uint64_t m_available_memory = 0;
  float m_cpu_percent = 0;
  std::uint64_t m_cpu_busy = 0;
  std::uint64_t m_cpu_total = 0;
  unsigned m_processors = 1;
};

// Reads /proc/PID/stat: parent, start time, processor ticks and resident memory. Nothing when gone.
std::optional<ProcessRecord> read_process_record(pid_t pid);

}  // namespace zolt::core
