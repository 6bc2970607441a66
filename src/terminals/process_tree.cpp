/*
 * Reads the process table once into a map from pid to parent, walks it down from the live roots
 * and stamps each pid found; the sweep later checks each stamp against the system again just
 * before signalling.
 */
#include "terminals/process_tree.h"

#include <signal.h>

#include <map>

#include "base/proc_stat.h"

namespace zolt::terminals {

std::optional<std::uint64_t> process_start_time(pid_t pid) {
  const auto stat = base::read_proc_stat(pid);
  if (!stat || stat->ended()) return std::nullopt;
  return stat->start_time;
}

std::vector<ProcessStamp> process_tree_snapshot(const std::vector<pid_t>& roots) {
  std::map<pid_t, pid_t> parents;
  std::map<pid_t, std::uint64_t> start_times;
  for (const pid_t pid : base::list_proc_pids()) {
    const auto stat = base::read_proc_stat(pid);
    // A process may end between the listing and this read. Skipping it for both maps keeps their
    // keys the same, which at() below relies on.
    if (!stat || stat->state == 'Z') continue;
    parents.emplace(pid, stat->parent);
    start_times.emplace(pid, stat->start_time);
  }
  // A root that is gone (or a zombie) brings none of its former children with it.
  std::vector<pid_t> live_roots;
  for (const pid_t root : roots) {
    if (start_times.contains(root)) live_roots.push_back(root);
  }
  std::vector<ProcessStamp> out;
  for (const pid_t pid : base::process_tree_walk(parents, live_roots)) out.push_back({pid, start_times.at(pid)});
  return out;
}

std::size_t kill_survivors(const std::vector<ProcessStamp>& processes) {
  std::size_t killed = 0;
  for (const auto& stamp : processes) {
    // An empty answer (gone or ended) never equals a stamp, so it is skipped too.
    if (process_start_time(stamp.pid) != stamp.start_time) continue;
    if (::kill(stamp.pid, SIGKILL) == 0) ++killed;
  }
  return killed;
}

}  // namespace zolt::terminals
