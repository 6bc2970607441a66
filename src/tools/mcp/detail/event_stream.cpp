/*
 * Turns the lines from LineReader into events: on_line joins data values in m_data, an empty line
 * or finish hands them to the callback, and the first error stops all further work.
 */
#include "tools/mcp/detail/event_stream.h"

#include "base/code_points.h"
#include "base/unicode.h"

namespace zolt::tools::detail {

EventStreamReader::EventStreamReader(std::size_t limit, std::function<void(std::string&)> on_event)
    : m_limit(limit), m_on_event(std::move(on_event)), m_lines(limit, [this](std::string& line) { on_line(line); }) {}

bool EventStreamReader::feed(std::string_view bytes) {
  if (m_error) return false;
  if (!m_lines.feed(bytes)) {
    if (!m_error) m_error = "message too large";
    return false;
  }
  return !m_error;
}

void EventStreamReader::finish() {
  if (m_error) return;
  m_lines.finish();
  if (!m_error) end_event();
}

void EventStreamReader::on_line(std::string& raw) {
  if (m_error) return;
  if (!raw.empty() && raw.back() == '\r') raw.pop_back();
  if (!base::is_valid_utf8(raw)) raw = base::lossy_utf8(raw);
  if (raw.empty()) {
    end_event();
    return;
  }
  if (raw.front() == ':') return;
  const std::size_t colon = raw.find(':');
  // Without a colon the whole line is the field name, so a bare "data" adds an empty value.
  const std::string_view field = std::string_view(raw).substr(0, colon);
  if (field != "data") return;
  std::string_view value;
  if (colon != std::string::npos) {
    value = std::string_view(raw).substr(colon + 1);
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  }
  // Counts the joining line break too: "ab" and "cd" need 2 + 1 + 2 = 5 bytes.
  const std::size_t joined = m_data.size() + (m_has_data ? 1 : 0) + value.size();
  if (joined > m_limit) {
    m_error = "event too large";
    return;
  }
  if (m_has_data) m_data += '\n';
  m_data.append(value);
  m_has_data = true;
}

void EventStreamReader::end_event() {
  // An event whose data is empty is dropped, and the state is reset either way.
  if (!m_data.empty()) m_on_event(m_data);
  m_data.clear();
  m_has_data = false;
}

}  // namespace zolt::tools::detail
