// The text steps of the output pipeline: decoding reads into UTF-8 chunks, rewriting batches for the
// screen model, and trimming the bounded history.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zolt::terminals {

inline constexpr std::size_t kReadSize = 16'384;
inline constexpr std::size_t kBatchBytes = 65'536;
inline constexpr std::size_t kHistoryLimit = 524'288;
inline constexpr std::size_t kHistoryKeep = 393'216;

// Turns reads into valid UTF-8 chunks. A character split across two reads is held back and completed
// by the next read; only bytes that can never form a character become U+FFFD.
// A reader reads straight into the chunker's buffer (`read_space`, right after the bytes held back
// from the read before) and takes the chunk with `take_read`: the bytes are copied once, into the
// chunk.
class Utf8Chunker {
 public:
  explicit Utf8Chunker(std::size_t read_size = kReadSize);
  char* read_space() { return m_buffer.data() + m_held; }
  std::size_t read_room() const { return m_buffer.size() - m_held; }
  // The chunk once `got` bytes have been read into the read space (may be empty), written into
  // `chunk` (whatever it held goes): a reader that is handed back the storage of chunks the forwarder
  // has taken makes no allocation per read.
  void take_read(std::size_t got, std::string& chunk);
  // The chunk for bytes read elsewhere (may be empty).
  std::string push(std::string_view bytes);
  // What is left once the reads have ended (an unfinished character becomes U+FFFD).
  std::string finish();

 private:
  static constexpr std::size_t kMaxHeld = 3;  // the start of one character
  std::string m_buffer;
  std::size_t m_held = 0;
};

// Rewrites output for the screen model: its italic attribute stands for faint (SGR 2 becomes 3, real
// italic is dropped, 22 also ends italic), and an escape sequence cut at the end of a batch is carried
// to the next one so the model never sees it in two halves.
class ScreenRewriter {
 public:
  // The rewritten text, valid until the next call (it may be a view of `batch` itself).
  std::string_view rewrite(std::string_view batch);
  const std::string& carried() const { return m_carry; }

 private:
  std::string m_carry;
  std::string m_joined;  // the carried bytes and the batch, when there were carried bytes
  std::string m_out;     // the answer, when a sequence had to change
};

// Appends the rewritten parameters of one SGR sequence to `out`; answers false (appending nothing)
// when none is left.
bool append_rewritten_sgr(std::string& out, std::string_view parameters);

// Rewrites the parameters of one SGR sequence (the text between ESC "[" and "m"); nullopt-like empty
// result with `drop` set when nothing is left.
std::string rewrite_sgr_parameters(std::string_view parameters, bool& drop);

// Where a kept end of `history` of at most `keep` bytes starts: after a newline or at an ESC near the
// cut when there is one, never inside a character. Answers 0 when the whole history fits.
std::size_t history_tail_start(std::string_view history, std::size_t keep);

// Trims `history` when it is longer than the limit: keeps at most kHistoryKeep bytes, starting after a
// newline or at an ESC near the cut when there is one. Answers whether it trimmed.
bool trim_history(std::string& history, std::size_t limit = kHistoryLimit, std::size_t keep = kHistoryKeep);

}  // namespace zolt::terminals
