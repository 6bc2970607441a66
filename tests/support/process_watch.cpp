#include "support/process_watch.h"

#include <thread>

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
  return !process_runs(pid);
}

}  // namespace zolt::test
