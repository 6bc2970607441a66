// Verification: the result of one verification command, shared by worktree verification, BRINDAXEL
// runs and the planner, with its one JSON form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace zolt::kestravo {

struct Verification {
  std::uint64_t startedMs = 0;   // wall clock at the start
  std::uint64_t durationMs = 0;  // measured on the monotonic clock
  // The exit status when the command exited by itself; none when a signal ended it (a kill at the time
  // limit included).
  std::optional<std::int32_t> exitCode;
  bool timedOut = false;
  // True exactly when the command exited by itself with status 0 before its time limit.
  bool passed = false;
  // Lossy UTF-8, "\r\n" as "\n", at most the last 12,288 bytes, starting at a character boundary.
  std::string output;

  bool operator==(const Verification&) const = default;
};

// {"startedMs", "durationMs", "exitCode", "timedOut", "passed", "output"} in this order; a missing exit
// code is null.
Json verification_to_json(const Verification& verification);

// Reads that object back from a JSON value: every key but `exitCode` is required, `exitCode` may be
// missing or null, unknown keys are skipped. The error is the reader's message.
std::expected<Verification, std::string> verification_from_json_value(const Json& value);

// Reads the stored text of a verification: one object and nothing after it but white space. The error
// names what was wrong, with line and column for text that is not JSON.
std::expected<Verification, std::string> verification_from_json(std::string_view text);

}  // namespace zolt::kestravo
