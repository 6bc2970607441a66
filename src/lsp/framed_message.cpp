/*
 * Writes and reads messages framed by a Content-Length header. read_framed_message gathers header
 * lines through read_header_line until a blank line follows a usable length, checks that length
 * against the limit, then has the reader take exactly that many body bytes. Both steps must share
 * one BufferedFdReader, since it may already hold body bytes read along with the header. After an
 * error the stream can stand in the middle of a frame, and nothing here searches for the next one.
 */
#include "lsp/framed_message.h"

#include <charconv>
#include <cstdint>

#include "base/unicode.h"

namespace zolt::lsp {

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

enum class HeaderRead { Line, End };

// One header line without its line end, or the end of the stream when nothing was left.
std::expected<HeaderRead, std::string> read_header_line(BufferedFdReader& reader, std::string& line) {
  line.clear();
  bool too_long = false;
  auto ended = reader.read_line([&](std::string_view piece) {
    // The 2 extra bytes leave room for "\r\n". 8193 characters with a bare line feed also pass
    // here and are refused by the check after stripping.
    if (line.size() + piece.size() > kMaxHeaderLineBytes + 2) {
      too_long = true;
      return false;
    }
    line.append(piece);
    return true;
  });
  if (!ended) return std::unexpected(ended.error());
  if (too_long) return std::unexpected(std::string("header line too long"));
  // A last line cut off by the end of the stream is still handed on; the call after it answers
  // End.
  if (*ended == BufferedFdReader::LineEnd::EndOfStream && line.empty()) return HeaderRead::End;
  if (!base::is_valid_utf8(line)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.size() > kMaxHeaderLineBytes) return std::unexpected(std::string("header line too long"));
  return HeaderRead::Line;
}

}  // namespace

std::string frame_message(std::string_view message) {
  // The length counts bytes, not characters: "é" in UTF-8 announces 2.
  std::string frame = "Content-Length: " + std::to_string(message.size()) + "\r\n\r\n";
  frame.append(message);
  return frame;
}

std::optional<std::size_t> parse_content_length(std::string_view value) {
  value = trim(value);
  // std::from_chars accepts no leading plus sign, so it is removed first.
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::size_t parsed = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
  // The digits must reach the end: "12x" parses as 12 but is refused.
  if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return parsed;
}

std::expected<std::optional<std::string>, std::string> read_framed_message(BufferedFdReader& reader) {
  return read_framed_message(reader, kMaxFramedBodyBytes, SIZE_MAX);
}

std::expected<std::optional<std::string>, std::string> read_framed_message(BufferedFdReader& reader,
                                                                          std::size_t max_body, std::size_t max_head) {
  std::optional<std::size_t> length;
  std::string line;
  std::size_t head = 0;
  while (true) {
    const auto read = read_header_line(reader, line);
    if (!read) return std::unexpected(read.error());
    if (*read == HeaderRead::End) return std::optional<std::string>();
    head += line.size() + 1;
    if (head > max_head) return std::unexpected(std::string("header block too long"));
    if (line.empty()) {
      if (length) break;
      continue;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    if (equals_ignoring_ascii_case(trim(std::string_view(line).substr(0, colon)), "Content-Length")) {
      // The last such header counts; one that does not parse clears the length, so the next blank
      // line is skipped.
      length = parse_content_length(std::string_view(line).substr(colon + 1));
    }
  }
  // Checked before read_exact, which may size the body's storage from this number.
  if (*length > max_body) return std::unexpected(std::string("language server message too large"));
  std::string body;
  const auto filled = reader.read_exact(body, *length);
  if (!filled) return std::unexpected(filled.error());
  if (!*filled) return std::unexpected(std::string("failed to fill whole buffer"));
  if (!base::is_valid_utf8(body)) return std::unexpected(std::string("language server sent invalid UTF-8"));
  return std::optional<std::string>(std::move(body));
}

}  // namespace zolt::lsp
