// The planner's verification command: the folder it runs in, and the run itself with its process
// recorded for cancelling.
#pragma once

#include <cstdint>
#include <string>

#include "kestravo/records.h"
#include "kestravo/state.h"

namespace zolt::kestravo {

// The folder a verification runs in: the mission's folder taken relative to its repository, inside the
// worktree. The worktree's top when the mission was made at the repository's top, when that subfolder is
// missing, or when it resolves (through links the agent may have written) to a place outside the
// worktree.
std::string verification_folder(const std::string& worktree_path, const KestravoMission& mission);

// Runs the command as the shared verification runner does and keeps key -> process id in
// `processes` while the child lives. The entry goes before the child is reaped, so a cancel that kills
// through the table never reaches a process that merely reuses the number.
Verification run_verification_command(const std::string& command, const std::string& folder, std::uint64_t limit_secs,
                                      const std::string& key, VerificationProcesses& processes,
                                      std::int64_t pipe_grace_ms = 2000);

// A failed verification that never ran, with `text` as its output.
Verification verification_not_run(const std::string& text);

}  // namespace zolt::kestravo
