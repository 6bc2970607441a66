// Dictation's own plain-text log: one line per event, so that a failed or empty take can be explained
// afterwards. The file moves aside to "<name>.1" once it is over 1 MiB.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace zolt::dictation {

inline constexpr std::uint64_t kDictationLogLimit = 1'048'576;

class DictationLog {
 public:
  explicit DictationLog(std::string path, std::uint64_t limit = kDictationLogLimit);
  // Appends one line; failures lose the line and are never reported.
  void write(std::string_view message);
  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
  std::uint64_t m_limit;
  std::mutex m_lock;
};

// "[2026-03-07 09:05:02 UTC] message\n" for a wall-clock time in seconds since 1970.
std::string dictation_log_line(std::int64_t unix_seconds, std::string_view message);

// Fixes the process's log file once; later calls keep the first path.
void set_dictation_log_path(const std::string& path);
std::optional<std::string> dictation_log_path();

// Appends a line to the process's log; dropped until the path is set.
void dictation_log(std::string_view message);

}  // namespace zolt::dictation
