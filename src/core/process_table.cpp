/*
 * Reads processes, memory and processor time from /proc and keeps the last reading, because
 * processor usage is the difference between two readings. The public methods take m_mutex, and the
 * helpers ending in _locked expect it to be held. To end a tree, process_tree_snapshot is called
 * while the tree is still whole, and its result later goes to kill_survivors. Pairs of pid and
 * start time identify processes throughout, since the system reuses pids.
 */
#include "core/process_table.h"

#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/atomic_file.h"
#include "base/proc_stat.h"
#include "base/time.h"

namespace zolt::core {

namespace {

long page_size() {
  static const long size = ::sysconf(_SC_PAGESIZE);
  return size;
}

long clock_ticks_per_second() {
  static const long ticks = ::sysconf(_SC_CLK_TCK);
  // sysconf answers -1 on failure; the fallback keeps the divisor positive.
  return ticks > 0 ? ticks : 100;
}

// The value of one "Name:   123 kB" line of /proc/meminfo in bytes.
std::uint64_t meminfo_value(const std::string& text, std::string_view name) {
  // `name` includes the colon. strtoull skips the padding and stops at " kB", so "MemTotal:   16
  // kB" gives 16 * 1024 = 16384. A missing line gives 0.
  const std::size_t at = text.find(name);
  if (at == std::string::npos) return 0;
  return std::strtoull(text.c_str() + at + name.size(), nullptr, 10) * 1024;
}

}  // namespace

std::optional<ProcessRecord> read_process_record(pid_t pid) {
  const auto stat = base::read_proc_stat(pid);
  if (!stat) return std::nullopt;
  // cpu_percent stays 0 here, because one reading alone cannot give a rate.
  ProcessRecord record;
  record.pid = pid;
  if (stat->parent > 0) record.parent = stat->parent;
  record.cpu_ticks = stat->cpu_ticks;
  record.start_time = stat->start_time;
  record.memory_bytes = stat->resident_pages * static_cast<std::uint64_t>(page_size());
  record.measured_ms = base::monotonic_ms();
  return record;
}

std::set<pid_t> process_tree_members(const std::map<pid_t, pid_t>& parents, pid_t root) {
  const auto walk = base::process_tree_walk(parents, {root});
  return {walk.begin(), walk.end()};
}

// The stored totals are still 0 at this first reading, so the figure it yields is the average
// since boot. Later refreshes measure from here.
ProcessTable::ProcessTable() {
  std::lock_guard lock(m_mutex);
  const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
  m_processors = count > 0 ? static_cast<unsigned>(count) : 1;
  refresh_cpu_locked();
}

void ProcessTable::refresh_cpu_locked() {
  auto stat = base::read_file("/proc/stat");
  if (!stat) return;
  // "cpu  user nice system idle iowait irq softirq steal ..."
  std::uint64_t values[8] = {};
  // Starts after the three letters of "cpu"; each strtoull call moves the cursor past the number
  // it read. The guest columns after steal are left out because user and nice already contain
  // them.
  const char* cursor = stat->c_str() + 3;
  for (auto& value : values) value = std::strtoull(cursor, const_cast<char**>(&cursor), 10);
  std::uint64_t total = 0;
  for (auto value : values) total += value;
  // Time spent waiting for input or output counts as idle.
  const std::uint64_t idle = values[3] + values[4];
  const std::uint64_t busy = total - idle;
  // If busy goes from 300 to 350 while the total goes from 1000 to 1200, the result is 50 * 100 /
  // 200 = 25 percent. When the total has not grown, the last figure stays, which also avoids a
  // division by zero.
  if (total > m_cpu_total) {
    m_cpu_percent = static_cast<float>(static_cast<double>(busy - m_cpu_busy) * 100.0 /
                                       static_cast<double>(total - m_cpu_total));
  }
  m_cpu_busy = busy;
  m_cpu_total = total;
}

void ProcessTable::refresh_memory_locked() {
  auto meminfo = base::read_file("/proc/meminfo");
  if (!meminfo) return;
  m_total_memory = meminfo_value(*meminfo, "MemTotal:");
  m_available_memory = meminfo_value(*meminfo, "MemAvailable:");
}

// The map is built anew, so processes that have ended drop out. A pass without usage leaves the
// percentages at 0, yet its ticks and times become the baseline of the next pass.
void ProcessTable::refresh_processes_locked(bool with_usage) {
  std::map<pid_t, ProcessRecord> fresh;
  for (pid_t pid : base::list_proc_pids()) {
    auto record = read_process_record(pid);
    if (!record) continue;
    const auto previous = m_processes.find(pid);
    // An equal start time shows that the pid still names the same process; a reused pid would
    // otherwise be measured against a stranger's ticks.
    if (with_usage && previous != m_processes.end() && previous->second.start_time == record->start_time) {
      const std::int64_t elapsed_ms = record->measured_ms - previous->second.measured_ms;
      if (elapsed_ms > 0) {
        const double seconds = static_cast<double>(record->cpu_ticks - previous->second.cpu_ticks) /
                               static_cast<double>(clock_ticks_per_second());
        // The factor joins percent and milliseconds: 50 ticks at 100 per second are 0.5 s, and
        // over 1000 ms that gives 0.5 * 100000 / 1000 = 50 percent.
        record->cpu_percent = static_cast<float>(seconds * 100'000.0 / static_cast<double>(elapsed_ms));
      } else {
        record->cpu_percent = previous->second.cpu_percent;
      }
    }
    fresh.emplace(pid, *record);
  }
  m_processes = std::move(fresh);
}

std::map<pid_t, pid_t> ProcessTable::parent_map_locked() const {
  std::map<pid_t, pid_t> parents;
  for (const auto& [pid, record] : m_processes) {
    if (record.parent) parents.emplace(pid, *record.parent);
  }
  return parents;
}

std::vector<ProcessSnapshot> ProcessTable::process_tree_snapshot(const std::vector<pid_t>& roots) {
  std::lock_guard lock(m_mutex);
  refresh_processes_locked(false);
  const auto walk = base::process_tree_walk(parent_map_locked(), roots);
  // The set removes processes reached from more than one root. Pids not in the table, such as a
  // root that has ended, are skipped below because they have no start time to record.
  const std::set<pid_t> members(walk.begin(), walk.end());
  std::vector<ProcessSnapshot> record;
  for (pid_t pid : members) {
    const auto found = m_processes.find(pid);
    if (found != m_processes.end()) record.push_back({found->second.start_time, pid});
  }
  return record;
}

std::size_t ProcessTable::kill_survivors(const std::vector<ProcessSnapshot>& record) {
  std::lock_guard lock(m_mutex);
  std::size_t killed = 0;
  for (const auto& entry : record) {
    // Refresh just this pid: a process that is gone or has another start time is not ours any more.
    auto now = read_process_record(entry.pid);
    if (now) {
      m_processes[entry.pid] = *now;
    } else {
      m_processes.erase(entry.pid);
    }
    if (!now || now->start_time != entry.start_time) continue;
    // Only signals that were delivered are counted, so a process that vanishes just before the
    // call is left out.
    if (::kill(entry.pid, SIGKILL) == 0) ++killed;
  }
  return killed;
}

Json ProcessTable::system_stats(const std::vector<SessionProcess>& sessions) {
  std::lock_guard lock(m_mutex);
  refresh_cpu_locked();
  refresh_memory_locked();
  refresh_processes_locked(true);
  const unsigned processors = m_processors == 0 ? 1 : m_processors;
  // One parent map serves all the trees below, so their figures come from the same reading.
  const auto parents = parent_map_locked();
  struct Usage {
    std::uint64_t memory = 0;
    double cpu = 0;
    std::size_t members = 0;
  };
  const auto tree_usage = [&](pid_t root) {
    Usage usage;
    const auto members = process_tree_members(parents, root);
    usage.members = members.size();
    for (pid_t pid : members) {
      const auto found = m_processes.find(pid);
      if (found == m_processes.end()) continue;
      usage.memory += found->second.memory_bytes;
      usage.cpu += static_cast<double>(found->second.cpu_percent);
    }
    // The sum is in percent of one processor and becomes a share of the whole machine: processes
    // at 100 and 60 on 8 processors give 20. A root that has ended still counts as one member,
    // with no memory or usage.
    usage.cpu /= processors;
    return usage;
  };
  // JSON has no infinity or NaN, so such values are sent as null.
  const auto number_or_null = [](double value) { return std::isfinite(value) ? Json(value) : Json(); };

  Json answer = Json::object();
  answer["cpuPercent"] = number_or_null(static_cast<double>(m_cpu_percent));
  // Both figures are unsigned; without the comparison, an available figure above the total would
  // wrap to a huge number.
  answer["memUsedBytes"] = m_total_memory >= m_available_memory ? m_total_memory - m_available_memory : 0;
  answer["memTotalBytes"] = m_total_memory;
  // This covers the program and its descendants, so a session running below it is counted here as
  // well as in its own entry.
  answer["appMemBytes"] = tree_usage(::getpid()).memory;
  Json list = Json::array();
  for (const auto& session : sessions) {
    const Usage usage = tree_usage(session.pid);
    list.push_back(Json{{"id", session.id},
                        {"cpuPercent", number_or_null(usage.cpu)},
                        {"memBytes", usage.memory},
                        {"processes", usage.members}});
  }
  answer["sessions"] = std::move(list);
  return answer;
}

}  // namespace zolt::core
