// Named threads: the full name is kept for diagnostics, the OS name is cut to Linux's 15 bytes.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <thread>

#include "base/result.h"

namespace zolt::base {

// Starts a detached thread running `body`, named `name`. Fails only when the system refuses a thread.
Result<void> start_thread(std::string name, std::function<void()> body);

// The nice value of background threads: the lowest priority there is. Work that runs flat out while
// there is input for it (a terminal's output pipeline under a flood) otherwise takes the processor
// from the threads that carry the user's keys: the window's and the web process's, which share this
// program's scheduling group on Linux. A key crosses several of those threads and back, and with
// twenty terminals flooding (forty such threads) each hop waited for a turn: keys reached the page
// seconds late. At nice 10 the forty still outweighed a window thread several times over; at 19
// together they weigh less than one. Background threads still take whatever time nobody more
// urgent wants.
inline constexpr int kBackgroundNice = 19;

// Starts a detached thread like start_thread, at `kBackgroundNice` (or the caller's nice value when
// that is higher already). A priority the system does not let the thread change leaves it as it was.
Result<void> start_background_thread(std::string name, std::function<void()> body);

// The calling thread's nice value (Linux keeps one per thread).
int current_thread_nice();

// Starts a joinable thread named `name`.
Result<std::thread> start_joinable_thread(std::string name, std::function<void()> body);

// Runs `body` on a new thread named `name` with a stack of `stack_bytes` and waits for it to end.
// Fails when the system refuses the thread.
Result<void> run_on_thread_with_stack(std::string name, std::size_t stack_bytes, std::function<void()> body);

// The full name given to the calling thread by start_thread ("" for other threads).
const std::string& current_thread_name();

// The name as the OS keeps it: at most 15 bytes, never a split UTF-8 character.
std::string os_thread_name(const std::string& name);

}  // namespace zolt::base
