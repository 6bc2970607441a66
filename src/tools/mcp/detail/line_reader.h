// Splitting a byte stream into lines at "\n", with a limit on the length of one line.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace zolt::tools::detail {

class LineReader {
 public:
  // `on_line` gets each line without its "\n"; a line longer than `limit` bytes stops the reader.
  LineReader(std::size_t limit, std::function<void(std::string&)> on_line)
      : m_limit(limit), m_on_line(std::move(on_line)) {}

  // Feeds bytes; false once a line has grown past the limit (nothing more is taken then).
  bool feed(std::string_view bytes);
  // The end of the stream: a last line without "\n" is still handed over.
  void finish();

 private:
  std::size_t m_limit;
  std::function<void(std::string&)> m_on_line;
  std::string m_line;
  bool m_too_long = false;
};

}  // namespace zolt::tools::detail
