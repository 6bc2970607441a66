// A cgroup per child, where the system lets the program make them (a cgroup v2 tree it may write: a
// delegated systemd user scope, or a root that owns the tree): every process a child starts stays in
// its cgroup whatever group, session or parent it takes, so a kill of the cgroup reaches them all. The
// children's cgroups sit in one folder of this run, "zoltmirva-PIDNS-PID" beside the program's own cgroup,
// which the supervisor kills when the program ends and a later start sweeps when both were killed.
// Where none can be made, nothing changes: the process-tree layers still apply.
#pragma once

#include <string>

namespace zolt::base {

// Looks for a cgroup v2 tree the program may write and makes this run's folder in it; answers whether
// children get cgroups. Also sweeps the folders of runs whose program is gone. Call once, before the
// supervisor is forked, while the process has one thread.
bool enable_child_cgroups();

// Only the sweep of the folders of runs whose program is gone (what survived in them is killed).
void sweep_child_cgroups_of_ended_runs();

// Whether children get cgroups.
bool child_cgroups_enabled();

// A new cgroup for one child: its name in this run's folder and its "cgroup.procs", open for writing
// (the child writes "0" there before it execs); an empty name and -1 when none could be made.
struct ChildCgroup {
  std::string name;
  int procs_fd = -1;
};
ChildCgroup make_child_cgroup();

// Kills every process in the child's cgroup at once (cgroup.kill).
void kill_child_cgroup(const std::string& name);

// Removes the child's cgroup once it is empty; one that still holds processes is removed later (at a
// later call or with the run's folder).
void release_child_cgroup(const std::string& name);

// For the supervisor, which closes every other descriptor: moves the two it keeps for the cgroups to
// `first` and `first + 1`; answers the first descriptor free after them.
int move_child_cgroup_fds(int first);

// Kills every process of every child's cgroup, waits at most `timeout_ms` for them to be gone, and
// removes the cgroups and this run's folder. For the supervisor, at the program's end.
void kill_all_child_cgroups(int timeout_ms);

}  // namespace zolt::base
