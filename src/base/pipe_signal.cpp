/*
 * Builds a signal set holding just SIGPIPE, which one function adds to the thread's mask and the
 * other collects with a zero timeout until none is pending.
 */
#include "base/pipe_signal.h"

#include <pthread.h>
#include <signal.h>

namespace zolt::base {

namespace {

sigset_t pipe_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  return set;
}

}  // namespace

void block_pipe_signal_in_this_thread() {
  const sigset_t set = pipe_signal_set();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void drop_pending_pipe_signal() {
  const sigset_t set = pipe_signal_set();
  const timespec zero{};
  while (::sigtimedwait(&set, nullptr, &zero) == SIGPIPE) {
  }
}

}  // namespace zolt::base
