// Reading an HTTP/1.1 request head for the loopback endpoints: lines decoded and trimmed under one
// byte budget and one deadline, and the strict reading of a Content-Length value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/loopback_reader.h"

namespace zolt::base {

enum class HeadOutcome {
  Read,      // up to and including the blank line
  TooLarge,  // the budget ran out, or the stream ended, before the blank line
  Failed,    // a read error, or the deadline passed
};

struct RequestHead {
  HeadOutcome outcome = HeadOutcome::Failed;
  // The request line, then the header lines: decoded from UTF-8 (invalid bytes replaced) and trimmed.
  std::vector<std::string> lines;
};

// Reads lines until the first one that is empty once trimmed; all of them, line ends and the blank
// line included, may take at most `limit` bytes.
RequestHead read_request_head(DeadlineReader& reader, std::size_t limit, DeadlineClock::time_point deadline);

// The same head when it is already whole in `bytes` (as the gathering thread holds it): Read, TooLarge
// when `limit` bytes hold no blank line, Failed when the head goes on past what is there.
RequestHead buffered_request_head(std::string_view bytes, std::size_t limit);

// A decimal length: digits only, fitting in 64 bits.
std::optional<std::uint64_t> parse_content_length(std::string_view text);

// The body length a head declares. Two Content-Length headers, or one with a sign, are Ambiguous: a
// proxy or client library in between may read them otherwise than we do, so they are refused with
// "400 Bad Request" rather than guessed at.
enum class LengthStatus { Absent, Invalid, Ambiguous, Given };
struct DeclaredLength {
  LengthStatus status = LengthStatus::Absent;
  std::uint64_t value = 0;
};
DeclaredLength declared_length(const std::vector<std::string>& head);

// The method and the path (the target up to its first "?") of a request line split at single blanks;
// a missing piece is empty.
struct RequestTarget {
  std::string_view method;
  std::string_view path;
  std::string_view target;  // the whole request target, a query included
};
RequestTarget request_target(std::string_view request_line);

}  // namespace zolt::base
