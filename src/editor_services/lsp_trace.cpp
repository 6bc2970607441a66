/*
 * Appends one timestamped line per call to the file named by ZOLT_LSP_TRACE, and does nothing when
 * that variable is unset or empty.
 */
#include "editor_services/lsp_trace.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace zolt::editor_services {

namespace {

// The static is initialised once, by the first caller, so a later change of the variable has no
// effect and a failed open leaves -1, which keeps tracing off until the process ends.
int trace_fd() {
  static const int fd = [] {
    const char* path = std::getenv("ZOLT_LSP_TRACE");
    if (!path || !*path) return -1;
    return ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  }();
  return fd;
}

double epoch_ms() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

}  // namespace

bool lsp_trace_on() {
  return trace_fd() >= 0;
}

void lsp_trace(std::uint32_t session, std::string_view stage, std::string_view detail) {
  const int fd = trace_fd();
  if (fd < 0) return;
  std::string cut(detail.substr(0, std::min<std::size_t>(detail.size(), 80)));
  // A line break inside the detail would split one record into several lines.
  std::replace_if(cut.begin(), cut.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  // One write per line: appends from several threads stay whole lines.
  const std::string line = fmt::format("{:.3f} {} {} {}\n", epoch_ms(), session, stage, cut);
  (void)!::write(fd, line.data(), line.size());
}

}  // namespace zolt::editor_services
