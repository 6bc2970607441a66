// Nothing the program starts outlives it, however it ends: a tiny supervisor process, forked at start,
// learns of every process group the program starts, sees the program's end as the end of a socket only
// the program holds, and then kills every group that still runs. The groups are also recorded in a
// folder, so that a later start can sweep what survived a supervisor that was killed as well.
//
// Reached: each group's members, and for a child that began a session (a terminal's shell) every
// process of that session, a shell's other jobs included. Not reached: a descendant that starts a
// session of its own (setsid, a daemon's double fork) once its group and session are left behind.
#pragma once

#include <sys/types.h>

#include <string>

#include "base/result.h"

namespace zolt::base {

// Forks the supervisor. Call once, early, while the process has one thread; later calls do nothing.
Result<void> start_child_guard();

// Whether a supervisor is watching (false in programs that never started one).
bool child_guard_running();

// The supervisor's pid, for diagnostics; 0 without one.
pid_t child_guard_pid();

// Has the supervisor keep its records in `folder` (made when missing): one empty file per group.
void child_guard_record_in(const std::string& folder);

// Tells the supervisor of a child that now leads its own group (and its session when `session`).
// Called by Process::spawn; does nothing without a supervisor.
void child_guard_watch(pid_t leader, bool session);

// Kills every group recorded in `folder` by an earlier run that still runs and is still the one
// recorded, then removes the records. Answers the number of processes signalled.
int sweep_recorded_groups(const std::string& folder);

}  // namespace zolt::base
