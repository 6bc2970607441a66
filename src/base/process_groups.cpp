#include "base/process_groups.h"

#include <poll.h>
#include <signal.h>

#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>

#include "base/proc_stat.h"
#include "base/time.h"

namespace zolt::base {

namespace {

struct Targets {
  std::set<pid_t> groups;
  std::set<pid_t> sessions;
  std::vector<pid_t> leaders;  // first members still running: their trees are walked too
  bool empty() const { return groups.empty() && sessions.empty(); }
};

Targets ours_of(const std::vector<GroupRecord>& records) {
  Targets targets;
  for (const auto& record : records) {
    if (record.group <= 1 || !group_still_ours(record)) continue;
    targets.groups.insert(record.group);
    if (record.session) targets.sessions.insert(record.group);
    if (record.start_time != 0 && read_proc_stat(record.group)) targets.leaders.push_back(record.group);
  }
  return targets;
}

// One look at every process: its figures by pid.
std::map<pid_t, ProcStat> snapshot() {
  std::map<pid_t, ProcStat> all;
  for (const pid_t pid : list_proc_pids()) {
    if (auto stat = read_proc_stat(pid)) all.emplace(pid, *stat);
  }
  return all;
}

// The running members of the targets and every running process that descends from one or from
// `roots`: a descendant that made a group or a session of its own (coreutils `timeout`, test runners,
// build tools) is still reached through its parent.
std::vector<pid_t> reach_of(const Targets& targets, const std::vector<pid_t>& roots = {}) {
  std::vector<pid_t> out;
  if (targets.empty() && roots.empty()) return out;
  const auto all = snapshot();
  std::map<pid_t, pid_t> parents;
  std::vector<pid_t> starts = roots;
  starts.insert(starts.end(), targets.leaders.begin(), targets.leaders.end());
  for (const auto& [pid, stat] : all) {
    parents.emplace(pid, stat.parent);
    if (targets.groups.contains(stat.group) || targets.sessions.contains(stat.session)) starts.push_back(pid);
  }
  const pid_t self = ::getpid();
  for (const pid_t pid : process_tree_walk(parents, starts)) {
    const auto it = all.find(pid);
    if (it == all.end() || it->second.ended() || pid <= 1 || pid == self) continue;
    out.push_back(pid);
  }
  return out;
}

std::vector<pid_t> members_of(const Targets& targets) {
  std::vector<pid_t> members;
  if (targets.empty()) return members;
  for (const pid_t pid : list_proc_pids()) {
    const auto stat = read_proc_stat(pid);
    if (!stat || stat->ended()) continue;
    if (targets.groups.contains(stat->group) || targets.sessions.contains(stat->session)) members.push_back(pid);
  }
  return members;
}

// Stops every process reached, looking again until a look finds none new: a stopped process forks no
// more, and none is orphaned (and so lost to the walk) before the kill, which then reaches them all.
std::set<pid_t> freeze(const Targets& targets, const std::vector<pid_t>& roots) {
  std::set<pid_t> stopped;
  constexpr int kMaxRounds = 64;
  for (int round = 0; round < kMaxRounds; ++round) {
    bool fresh = false;
    for (const pid_t pid : reach_of(targets, roots)) {
      if (!stopped.insert(pid).second) continue;
      ::kill(pid, SIGSTOP);
      fresh = true;
    }
    if (!fresh) break;
  }
  return stopped;
}

}  // namespace

std::optional<GroupRecord> group_record_of(pid_t leader, bool session) {
  const auto stat = read_proc_stat(leader);
  if (!stat) return std::nullopt;
  return GroupRecord{leader, stat->start_time, session};
}

bool group_still_ours(const GroupRecord& record) {
  const auto stat = read_proc_stat(record.group);
  if (!stat) return true;  // the first member is gone; others may still hold the group's id
  return record.start_time != 0 && stat->start_time == record.start_time;
}

int kill_groups(const std::vector<GroupRecord>& records) {
  return kill_tree(records, {});
}

int kill_tree(const std::vector<GroupRecord>& records, const std::vector<pid_t>& roots) {
  const Targets targets = ours_of(records);
  const std::set<pid_t> reached = freeze(targets, roots);
  // The group signal reaches every member at once, even one being forked right now; then each process
  // found by its group, its session or its parent, since a shell's jobs have groups of their own.
  for (const pid_t group : targets.groups) ::kill(-group, SIGKILL);
  for (const pid_t pid : reached) ::kill(pid, SIGKILL);
  return static_cast<int>(reached.size());
}

std::vector<pid_t> live_descendants(const std::vector<GroupRecord>& records) {
  return reach_of(ours_of(records));
}

std::vector<GroupRecord> escaped_groups(const std::vector<GroupRecord>& records) {
  const Targets targets = ours_of(records);
  std::set<pid_t> known;
  for (const auto& record : records) known.insert(record.group);
  std::vector<GroupRecord> out;
  for (const pid_t pid : reach_of(targets)) {
    const auto stat = read_proc_stat(pid);
    if (!stat || stat->group <= 1 || targets.sessions.contains(stat->session)) continue;
    if (!known.insert(stat->group).second) continue;
    const auto leader = read_proc_stat(stat->group);
    const bool leads_session = stat->session == stat->group;
    // Without its first member the group's number is taken by nothing else while the group lives.
    out.push_back(GroupRecord{stat->group, leader ? leader->start_time : 0, leads_session});
  }
  return out;
}

std::vector<pid_t> live_group_members(const std::vector<GroupRecord>& records) {
  return members_of(ours_of(records));
}

bool wait_groups_gone(const std::vector<GroupRecord>& records, std::int64_t timeout_ms) {
  const std::int64_t deadline = monotonic_ms() + timeout_ms;
  while (true) {
    if (live_group_members(records).empty()) return true;
    const std::int64_t left = deadline - monotonic_ms();
    if (left <= 0) return false;
    // Nothing to wait on for processes that are not our children: look again shortly.
    ::poll(nullptr, 0, static_cast<int>(std::min<std::int64_t>(left, 20)));
  }
}

bool kill_groups_and_wait(const std::vector<GroupRecord>& records, std::int64_t timeout_ms) {
  const std::int64_t deadline = monotonic_ms() + timeout_ms;
  while (true) {
    // Again on each round: a member may have forked once more before the signal reached it.
    kill_groups(records);
    if (live_descendants(records).empty()) return true;
    const std::int64_t left = deadline - monotonic_ms();
    if (left <= 0) return false;
    ::poll(nullptr, 0, static_cast<int>(std::min<std::int64_t>(left, 20)));
  }
}

}  // namespace zolt::base
