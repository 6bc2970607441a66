/*
 * Appends time-stamped lines to one log file for the process. dictation_log() looks up the target
 * under one lock and writes under the log's own, so slow file work does not hold up the look-up.
 * The file is opened anew for each line, which lets a fresh one appear after the old one is moved
 * aside.
 */
#include "dictation/dictation_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include <fmt/format.h>

namespace zolt::dictation {

namespace {

// Days since 1970-01-01 to a proleptic Gregorian date.
void civil_from_days(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day) {
  // Shifts the count to start at 0000-03-01, so that a leap day falls at the end of a year. Day 0
  // becomes 719468: era 4, day of era 135080, year of era 369, day of year 306, month index 10.
  // That gives day 1, month 1 and, as January belongs to the next calendar year, 1969 + 1 = 1970.
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
}

struct ProcessLog {
  std::mutex lock;
  std::optional<DictationLog> log;
};

ProcessLog& process_log() {
  static ProcessLog* log = new ProcessLog();  // lives until the process ends; threads may log at exit
  return *log;
}

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    // write() may take only part of the text, so the rest is tried again; an error drops what is
    // left.
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

std::string dictation_log_line(std::int64_t unix_seconds, std::string_view message) {
  // Times before 1970 are shown as its first second.
  if (unix_seconds < 0) unix_seconds = 0;
  const std::int64_t days = unix_seconds / 86400;
  // Seconds into the day: 32702 prints as 09:05:02.
  const std::int64_t rest = unix_seconds % 86400;
  std::int64_t year = 0;
  unsigned month = 0;
  unsigned day = 0;
  civil_from_days(days, year, month, day);
  return fmt::format("[{:04}-{:02}-{:02} {:02}:{:02}:{:02} UTC] {}\n", year, month, day, rest / 3600, rest / 60 % 60,
                     rest % 60, message);
}

DictationLog::DictationLog(std::string path, std::uint64_t limit) : m_path(std::move(path)), m_limit(limit) {}

void DictationLog::write(std::string_view message) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const std::string line =
      dictation_log_line(std::chrono::duration_cast<std::chrono::seconds>(now).count(), message);
  // Covers the size check, the move and the append, so two threads cannot both move the file and
  // overwrite the older generation with a nearly empty one.
  std::lock_guard lock(m_lock);
  struct stat info{};
  if (::stat(m_path.c_str(), &info) == 0 && static_cast<std::uint64_t>(info.st_size) > m_limit) {
    // One older generation survives; failures lose nothing but that move.
    (void)std::rename(m_path.c_str(), (m_path + ".1").c_str());
  }
  // O_NOFOLLOW makes the open fail if the path is a symbolic link, and the line is then dropped.
  const int fd = ::open(m_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return;
  write_all(fd, line);
  ::close(fd);
}

void set_dictation_log_path(const std::string& path) {
  ProcessLog& log = process_log();
  std::lock_guard lock(log.lock);
  // Built in place, since its mutex makes a DictationLog neither copyable nor movable.
  if (!log.log) log.log.emplace(path);
}

std::optional<std::string> dictation_log_path() {
  ProcessLog& log = process_log();
  std::lock_guard lock(log.lock);
  if (!log.log) return std::nullopt;
  return log.log->path();
}

void dictation_log(std::string_view message) {
  ProcessLog& log = process_log();
  DictationLog* target = nullptr;
  {
    std::lock_guard lock(log.lock);
    if (!log.log) return;
    target = &*log.log;
  }
  // The log is never replaced once set, so it can be written outside the look-up lock.
  target->write(message);
}

}  // namespace zolt::dictation
