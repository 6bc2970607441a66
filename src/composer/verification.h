// The one runner of verification command lines: a shell command in a folder, under a time limit, its
// output kept bounded, its outcome answered as a Verification record.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "kestravo/verification.h"

namespace zolt::composer {

// The result of one verification command and its JSON form belong to the planner's records.
using kestravo::Verification;
using kestravo::verification_to_json;

// Output kept: the buffer is cut to its last 12 KiB whenever it grows past 24 KiB.
inline constexpr std::size_t kOutputKeep = 12'288;
inline constexpr std::size_t kOutputTrimAt = 24'576;

// Knobs of the runner that tests turn down; the shipped values are the defaults.
struct ShellRunOptions {
  // How long the output pipes are still read after the command ended or was killed: a background
  // process it left behind may hold them open for ever.
  std::int64_t pipe_grace_ms = 2000;
  // Called once with the child's process id right after the start.
  std::function<void(pid_t)> on_started;
  // Called once when the child has ended (or been killed at the time limit) but before it is reaped:
  // until then its id cannot name another process, so a caller that recorded the id in `on_started`
  // clears it here and never signals a process that merely reuses the number.
  std::function<void()> on_ending;
};

// Runs `/bin/sh -c` with the trimmed command in `folder`, in a process group of its own, with the
// cleaned environment of child programs and without the program's own ZOLT_* variables; SIGKILL to the
// group when `limit_secs` has passed. Never fails: every problem is inside the record.
Verification run_shell_command(const std::string& command, const std::string& folder, std::uint64_t limit_secs,
                               const ShellRunOptions& options = {});

// The environment of a verification command: the child environment without ZOLT_* variables.
std::vector<std::string> verification_environment();

// Appends a chunk to the bounded output buffer.
void append_bounded(std::string& buffer, std::string_view chunk);

// The final output text: lossy UTF-8, "\r\n" as "\n", the last 12 KiB from a character start.
std::string finish_output(const std::string& buffer);

}  // namespace zolt::composer
