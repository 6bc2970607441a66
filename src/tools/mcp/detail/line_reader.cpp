/*
 * Gathers bytes in m_line until a line break completes a line, so a line may span several feeds.
 */
#include "tools/mcp/detail/line_reader.h"

namespace zolt::tools::detail {

bool LineReader::feed(std::string_view bytes) {
  if (m_too_long) return false;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, end);
    // Checked before appending, so m_line stays within the limit; exactly the limit still passes.
    if (m_line.size() + piece.size() > m_limit) {
      m_too_long = true;
      m_line.clear();
      return false;
    }
    m_line.append(piece);
    if (end == std::string_view::npos) break;
    m_on_line(m_line);
    m_line.clear();
    bytes.remove_prefix(end + 1);
  }
  return true;
}

void LineReader::finish() {
  if (m_too_long || m_line.empty()) return;
  m_on_line(m_line);
  m_line.clear();
}

}  // namespace zolt::tools::detail
