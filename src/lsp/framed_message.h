// The Content-Length framing of language servers and the extension host: writing one frame and
// reading the next message from a stream.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "lsp/buffered_fd_reader.h"

namespace zolt::lsp {

// The largest message body a peer may announce.
inline constexpr std::size_t kMaxFramedBodyBytes = std::size_t{64} * 1024 * 1024;
// The longest header line accepted: real headers are a few dozen bytes, and a peer that never sends a
// line feed must not make the reader hold an unbounded line.
inline constexpr std::size_t kMaxHeaderLineBytes = 8192;

// "Content-Length: N\r\n\r\n" followed by the message.
std::string frame_message(std::string_view message);

// The value of a Content-Length header: decimal digits with an optional leading "+", surrounding
// white space trimmed; nothing when it does not parse or does not fit.
std::optional<std::size_t> parse_content_length(std::string_view value);

// The next message's text; nothing at a clean end of the stream (also inside a header block); or the
// protocol error's text. Header lines end in a line feed; a blank line before any Content-Length is
// skipped; other headers are ignored; the body must be UTF-8.
std::expected<std::optional<std::string>, std::string> read_framed_message(BufferedFdReader& reader);

// The same with tighter limits: a body above `max_body` bytes, or header lines adding up to more than
// `max_head` bytes, is refused before it is read (used where a peer has not proven itself yet).
std::expected<std::optional<std::string>, std::string> read_framed_message(BufferedFdReader& reader,
                                                                          std::size_t max_body, std::size_t max_head);

}  // namespace zolt::lsp
