/*
 * Appends timing lines to a file chosen through the environment. The constructor leaves the
 * descriptor at -1 when the variable is unset or empty or the open fails, and line() then returns
 * before doing any formatting.
 */
#include "base/trace_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "base/time.h"

namespace zolt::base {

TraceFile::TraceFile(const char* env_name) {
  const char* path = std::getenv(env_name);
  // O_APPEND puts each write at the current end of the file.
  if (path && *path) m_fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
}

void TraceFile::line(std::string_view who, std::string_view stage, std::string_view detail, std::size_t detail_limit) const {
  if (m_fd < 0) return;
  std::string cut(detail.substr(0, std::min(detail.size(), detail_limit)));
  std::replace_if(cut.begin(), cut.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  const std::string text = fmt::format("{:.3f} {} {} {}\n", clock_ms(CLOCK_REALTIME), who, stage, cut);
  (void)!::write(m_fd, text.data(), text.size());
}

}  // namespace zolt::base
