// Reading a pipe through one fixed buffer: lines in pieces, and exact byte counts.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zolt::lsp {

// The size of the read buffer of every reader of a language server's or host's output.
inline constexpr std::size_t kReadBufferBytes = 8192;

class BufferedFdReader {
 public:
  // Does not own `fd`; reads interrupted by a signal are retried.
  explicit BufferedFdReader(int fd, std::size_t capacity = kReadBufferBytes);

  enum class LineEnd {
    Newline,      // the last piece ended with the line feed
    EndOfStream,  // the stream ended first (no piece at all when nothing was left)
    Stopped,      // `take` asked to stop; the rest of the line stays unread
  };

  // Passes the bytes up to and including the next line feed to `take`, one buffer's worth at a time;
  // `take` answers false to stop early. Answers how the line ended, or the system's error text.
  std::expected<LineEnd, std::string> read_line(const std::function<bool(std::string_view)>& take);

  // Puts bytes read from the same descriptor before this reader existed in front of what it reads.
  // Only for a reader that has not read yet.
  void preload(std::string_view bytes);

  // Enlarges the buffer to `capacity` bytes, keeping what it already holds (a reader handed on to a
  // thread that reads larger messages must not lose bytes read ahead).
  void grow(std::size_t capacity);

  // Appends exactly `count` bytes to `out`; false when the stream ends first. A count larger than the
  // buffer that starts on an empty buffer is read straight into `out`.
  std::expected<bool, std::string> read_exact(std::string& out, std::size_t count);

 private:
  // Refills the empty buffer; answers the number of bytes read (0 at the end of the stream).
  std::expected<std::size_t, std::string> fill();
  std::expected<std::size_t, std::string> read_some(char* into, std::size_t size);

  int m_fd;
  std::vector<char> m_buffer;
  std::size_t m_begin = 0;
  std::size_t m_end = 0;
};

}  // namespace zolt::lsp
