// Runs one agent program briefly (its version or help command) under a time limit and collects both
// output streams without letting a hung program or a stray descendant hold the caller up.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "base/process.h"

namespace zolt::agents {

// The waits of one probe command. The shipped values are the defaults; tests shorten them.
struct ProbeLimits {
  std::int64_t timeout_ms = 10'000;        // the command is killed once more than this has passed
  std::int64_t poll_ms = 40;               // pause between two checks whether it has exited
  std::int64_t min_stdout_wait_ms = 1'000;  // least wait for standard output after the exit
  std::int64_t stderr_wait_ms = 500;       // wait for standard error after standard output
};

// What a probe command that exited in time printed.
struct ProbeOutput {
  std::string status_text;  // "exit status: 1", "signal: 9 (SIGKILL)", "signal: 6 (SIGABRT) (core dumped)"
  std::string out;          // standard output as UTF-8 (invalid bytes replaced); empty when not read in time
  std::string err;          // the same for standard error
  bool success = false;     // exit status 0
};

// The exit status in words, as ProbeOutput::status_text has it.
std::string exit_status_text(const base::ExitStatus& status);

// Starts `program` with `args` (inherited environment and folder, standard input from the null device)
// in a process group of its own, waits for it by polling, and answers its output, or an error text:
// the system's refusal to start it, or "no answer within {}s" after its whole group was killed and
// the program reaped.
std::expected<ProbeOutput, std::string> run_probe(const std::string& program, const std::vector<std::string>& args,
                                                  const ProbeLimits& limits = {});

}  // namespace zolt::agents
