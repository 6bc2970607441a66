/*
 * Polls a process's state and a pid file against steady-clock deadlines, so a process that never
 * ends or a line that never comes gives the caller false or 0 instead of a hang.
 */
#include "support/process_watch.h"

#include <exception>
#include <string>
#include <thread>

#include "base/atomic_file.h"
#include "base/proc_stat.h"

namespace zolt::test {

bool process_runs(pid_t pid) {
  const auto stat = base::read_proc_stat(pid);
  return stat && !stat->ended();
}

bool ends_within(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (process_runs(pid) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Asked once more, so a process that ended just as the deadline passed still counts as ended.
  return !process_runs(pid);
}

pid_t pid_from_file(const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::string text;
  while (!(text = base::read_file(path).value_or("")).ends_with('\n') && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!text.ends_with('\n')) return 0;
  try {
    // stoi stops at the newline and throws when the line holds no number.
    return static_cast<pid_t>(std::stoi(text));
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace zolt::test
