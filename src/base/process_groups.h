// Killing and watching whole process groups (and sessions) that this program started, by a record that
// tells them from groups that later took over the same number.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace zolt::base {

struct GroupRecord {
  pid_t group = 0;               // the group's id: its first member's pid
  std::uint64_t start_time = 0;  // that first member's start time (/proc/PID/stat); 0 when unknown
  bool session = false;          // the first member also began a session, which the kill covers too
};

// The record of a group whose first member `leader` runs now; nothing when it is gone.
std::optional<GroupRecord> group_record_of(pid_t leader, bool session);

// Whether the recorded group can still be the one recorded. A group's id stays taken while any member
// lives, so a process now holding that number with another start time means the group is gone.
bool group_still_ours(const GroupRecord& record);

// Sends SIGKILL to every recorded group that is still ours, to each process that is a member of one
// of them (or, for a session, of its session): the members of a shell's other jobs included, and to
// every process descending from one, even in a group or session of its own. The processes are stopped
// first, until a look finds none new, so that none forks or is orphaned past the kill. Answers the
// number of processes found running just before.
int kill_groups(const std::vector<GroupRecord>& records);

// The same for the recorded groups and the trees below `roots` (pids of processes still ours).
int kill_tree(const std::vector<GroupRecord>& records, const std::vector<pid_t>& roots);

// The running members of the recorded groups and sessions and every running process below one.
std::vector<pid_t> live_descendants(const std::vector<GroupRecord>& records);

// The processes that still run (zombies do not count) in one of the recorded groups or sessions.
std::vector<pid_t> live_group_members(const std::vector<GroupRecord>& records);

// The groups of processes below the recorded ones that left them (a group or session of their own),
// not recorded yet: kept as records of their own, they are still reached once their parent is gone.
std::vector<GroupRecord> escaped_groups(const std::vector<GroupRecord>& records);

// Waits until no recorded group has a running member, at most `timeout_ms`; answers whether they
// were gone in time.
bool wait_groups_gone(const std::vector<GroupRecord>& records, std::int64_t timeout_ms);

// Kills the groups and waits up to `timeout_ms` for the kill to land.
bool kill_groups_and_wait(const std::vector<GroupRecord>& records, std::int64_t timeout_ms);

}  // namespace zolt::base
