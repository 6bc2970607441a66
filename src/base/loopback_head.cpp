/*
 * Turns raw bytes into request lines and picks out the length, method and path.
 * read_request_head() pulls lines from a reader until a blank one; buffered_request_head() runs
 * the same loop over bytes already in memory, so both judge a head alike. declared_length() and
 * request_target() then work on the resulting lines.
 */
#include "base/loopback_head.h"

#include <charconv>

#include "base/code_points.h"
#include "base/loopback_http.h"
#include "base/unicode.h"

namespace zolt::base {

RequestHead read_request_head(DeadlineReader& reader, std::size_t limit, DeadlineClock::time_point deadline) {
  RequestHead head;
  std::size_t used = 0;
  while (true) {
    ReadLine line = reader.read_line(limit - used, deadline);
    if (line.status == LineStatus::Failed) return head;
    if (line.status != LineStatus::Line) {
      head.outcome = HeadOutcome::TooLarge;
      return head;
    }
    // Raw bytes are counted, before decoding can change the length.
    used += line.text.size();
    const std::string text = lossy_utf8(line.text);
    const std::string_view trimmed = trim_unicode_white_space(text);
    // A head whose first line is blank ends here too: Read, with no lines.
    if (trimmed.empty()) break;
    head.lines.emplace_back(trimmed);
  }
  head.outcome = HeadOutcome::Read;
  return head;
}

RequestHead buffered_request_head(std::string_view bytes, std::size_t limit) {
  // No descriptor to read from: a line that is not whole in `bytes` fails at once.
  DeadlineReader reader(-1, std::string(bytes));
  return read_request_head(reader, limit, DeadlineClock::now());
}

std::optional<std::uint64_t> parse_content_length(std::string_view text) {
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check rejects "12a"; 18446744073709551616 does not fit in 64 bits and sets the error.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

DeclaredLength declared_length(const std::vector<std::string>& head) {
  const auto values = header_values(head, "content-length");
  if (values.empty()) return {};
  // Two values are Ambiguous even when they agree.
  if (values.size() > 1 || values.front().starts_with('+')) return {LengthStatus::Ambiguous, 0};
  const auto value = parse_content_length(values.front());
  if (!value) return {LengthStatus::Invalid, 0};
  return {LengthStatus::Given, *value};
}

// "GET /a?b=1 HTTP/1.1" gives the method GET, the target /a?b=1 and the path /a. The views point
// into `request_line`, which must outlive them.
RequestTarget request_target(std::string_view request_line) {
  RequestTarget target;
  const std::size_t method_end = request_line.find(' ');
  target.method = request_line.substr(0, method_end);
  if (method_end == std::string_view::npos) return target;
  std::string_view rest = request_line.substr(method_end + 1);
  rest = rest.substr(0, rest.find(' '));
  target.target = rest;
  target.path = rest.substr(0, rest.find('?'));
  return target;
}

}  // namespace zolt::base
