// Reading a text/event-stream answer: events made of their data lines, handed over as they end.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tools/mcp/detail/line_reader.h"

namespace zolt::tools::detail {

class EventStreamReader {
 public:
  // `on_event` gets the data of each event that has some. Lines and an event's data are limited to
  // `limit` bytes.
  EventStreamReader(std::size_t limit, std::function<void(std::string&)> on_event);

  // Feeds bytes; false once a limit was passed (error() says which).
  bool feed(std::string_view bytes);
  // The end of the stream: a last line and a last event are still handled.
  void finish();
  const std::optional<std::string>& error() const { return m_error; }

 private:
  void on_line(std::string& line);
  void end_event();

  std::size_t m_limit;
  std::function<void(std::string&)> m_on_event;
  LineReader m_lines;
  std::string m_data;
  bool m_has_data = false;
  std::optional<std::string> m_error;
};

}  // namespace zolt::tools::detail
