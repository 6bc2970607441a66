// Watching a process from a test: whether it still runs, and waiting for it to end.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

namespace zolt::test {

// Listed by the system and not a zombie waiting for whoever adopted it to reap it.
bool process_runs(pid_t pid);

// Waits at most `limit` for the process to stop running (a signal takes a moment to land); answers
// whether it did.
bool ends_within(pid_t pid, std::chrono::milliseconds limit);

// The pid a shell wrote to `path` with "echo $! > path". The redirection creates the file before echo
// writes into it, so this waits (ten seconds at most) for the whole line; 0 when it never comes.
pid_t pid_from_file(const std::string& path);

}  // namespace zolt::test
