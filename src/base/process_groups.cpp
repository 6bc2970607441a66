#include "base/process_groups.h"

#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <set>

#include "base/proc_stat.h"
#include "base/time.h"

namespace zolt::base {

namespace {

struct Targets {
  std::set<pid_t> groups;
  std::set<pid_t> sessions;
  bool empty() const { return groups.empty() && sessions.empty(); }
};

Targets ours_of(const std::vector<GroupRecord>& records) {
  Targets targets;
  for (const auto& record : records) {
    if (record.group <= 1 || !group_still_ours(record)) continue;
    targets.groups.insert(record.group);
    if (record.session) targets.sessions.insert(record.group);
  }
  return targets;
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
  const Targets targets = ours_of(records);
  const std::vector<pid_t> members = members_of(targets);
  // The group signal reaches every member at once, even one being forked right now; then each member
  // found by its group or session, since a shell's jobs have groups of their own.
  for (const pid_t group : targets.groups) ::kill(-group, SIGKILL);
  for (const pid_t pid : members) ::kill(pid, SIGKILL);
  return static_cast<int>(members.size());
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
    if (live_group_members(records).empty()) return true;
    const std::int64_t left = deadline - monotonic_ms();
    if (left <= 0) return false;
    ::poll(nullptr, 0, static_cast<int>(std::min<std::int64_t>(left, 20)));
  }
}

}  // namespace zolt::base
