// Stage timing lines for the benches: when the environment variable a caller names holds a file
// path, each traced stage appends one line "<epoch ms> <who> <stage> <detail>" to it, in wall-clock
// milliseconds, so a harness can set the stages of several parts (and the page's own) side by side.
#pragma once

#include <string>
#include <string_view>

namespace zolt::base {

class TraceFile {
 public:
  // Opens the file named by `env_name` for appending, when it is set. It stays open for the life of
  // the process: a thread may still trace while the process ends.
  explicit TraceFile(const char* env_name);
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;

  bool on() const { return m_fd >= 0; }
  // The detail is cut to its first `detail_limit` bytes with line ends made blanks: enough to tell
  // one message from another. One write per line, so lines from several threads stay whole.
  void line(std::string_view who, std::string_view stage, std::string_view detail, std::size_t detail_limit = 80) const;

 private:
  int m_fd = -1;
};

}  // namespace zolt::base
