// LineSplitter: cuts a byte stream into lines ending in "\n", handing a line that grows past a limit on
// in pieces of that size so that an agent printing without newlines cannot grow one line without end.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zolt::agent_streams::detail {

class LineSplitter {
 public:
  explicit LineSplitter(std::size_t max_line) : m_max(max_line) {}

  // Feeds bytes; `emit` gets each finished line (with its "\n") or full piece.
  template <typename Emit>
  void feed(std::string_view bytes, Emit&& emit) {
    while (!bytes.empty()) {
      const std::size_t room = m_max - m_line.size();
      const std::size_t newline = bytes.substr(0, room).find('\n');
      if (newline != std::string_view::npos) {
        m_line.append(bytes.substr(0, newline + 1));
        bytes.remove_prefix(newline + 1);
        emit_line(emit);
        continue;
      }
      const std::size_t take = std::min(room, bytes.size());
      m_line.append(bytes.substr(0, take));
      bytes.remove_prefix(take);
      if (m_line.size() >= m_max) emit_line(emit);
    }
  }

  // Hands on what is left after the end of the stream.
  template <typename Emit>
  void finish(Emit&& emit) {
    if (!m_line.empty()) emit_line(emit);
  }

 private:
  template <typename Emit>
  void emit_line(Emit& emit) {
    std::string line;
    line.swap(m_line);
    emit(std::move(line));
  }

  std::size_t m_max;
  std::string m_line;
};

}  // namespace zolt::agent_streams::detail
