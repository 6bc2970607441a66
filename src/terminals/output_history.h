// A terminal's bounded output history as a ring: the trim moves where the text starts instead of
// moving the text that is kept.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "terminals/output_text.h"

namespace zolt::terminals {

// The raw output of a terminal, at most `limit` bytes once an append has been trimmed: an append that
// leaves more keeps at most `keep` bytes, starting after a newline or at an ESC near the cut when there
// is one (`history_tail_start`'s rule). A string trimmed by erasing its front moved the kept 384 KiB
// for every 128 KiB a flooding terminal printed; the ring only moves its start.
// Not thread-safe: the session's output lock guards it.
class OutputHistory {
 public:
  explicit OutputHistory(std::size_t limit = kHistoryLimit, std::size_t keep = kHistoryKeep);

  // Appends `bytes`, then trims when the history is longer than the limit. Answers whether it trimmed.
  bool append(std::string_view bytes);
  std::size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }
  // The text from `from` on, in order.
  std::string text(std::size_t from = 0) const;
  // Appends the text from `from` on to `out`.
  void append_to(std::string& out, std::size_t from = 0) const;
  // Where a kept end of at most `keep` bytes starts, by the trim's rule (0 when all of it fits).
  std::size_t tail_start(std::size_t keep) const;
  // The room the ring holds, for tests and memory figures.
  std::size_t capacity() const { return m_ring.size(); }

 private:
  char byte_at(std::size_t index) const { return m_ring[wrap(m_start + index)]; }
  std::size_t wrap(std::size_t position) const {
    return position >= m_ring.size() ? position - m_ring.size() : position;
  }
  void grow(std::size_t needed);

  std::string m_ring;  // its size is the ring's room
  std::size_t m_start = 0;
  std::size_t m_size = 0;
  std::size_t m_limit;
  std::size_t m_keep;
};

}  // namespace zolt::terminals
