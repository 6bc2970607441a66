// Writing into a pipe or socket whose reader has gone raises SIGPIPE, which ends the whole program
// unless the writing thread blocks it; blocked, the write fails with EPIPE instead.
#pragma once

namespace zolt::base {

// Blocks SIGPIPE for the calling thread (for the rest of its life).
void block_pipe_signal_in_this_thread();

// Takes a SIGPIPE left pending on the calling thread, so it is never delivered should the thread
// unblock it later.
void drop_pending_pipe_signal();

}  // namespace zolt::base
