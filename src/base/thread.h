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

// Puts the calling thread at `kBackgroundNice` (or leaves it nicer) in the normal class with the
// scheduler's default turns. It cannot come back: without privileges a thread can make itself nicer
// but never less nice again.
void lower_current_thread_priority();

// Asks the scheduler for short turns for the calling thread, at its nice value and in its class: a
// thread that does little each time it wakes and whose wake-up someone waits for (a terminal's echo,
// the window's main loop that takes it to the page). With the default turn, such a thread woken on a
// processor that runs another program's busy work waits for that turn to end, at worst until the next
// tick (4 ms at 250 Hz); a woken thread with a shorter turn than the running one's may take the
// processor at once. Kernels that have no turn length per thread ignore the request.
void request_short_turns();

// Makes the calling thread's timed waits end on time instead of up to 50 us late (the default timer
// slack, which lets the kernel gather wake-ups): for a thread whose deadline is itself part of what
// someone waits for (a terminal's batch window, which an echo waits out). Threads it starts later
// inherit it.
void request_precise_timers();

// Makes the thread that `start_thread_at_program_priority` hands its work to, once, at the calling
// thread's priority; later calls do nothing. Called by code that starts threads which may later lower
// their own priority and want it back (a terminal's output threads), from a thread at the program's
// own priority.
void prepare_program_priority_starter();

// Starts a detached thread named `name` at the priority of the thread that prepared the starter, also
// when the caller has lowered its own: that is how a thread that lowered itself gets the program's
// priority back, by handing its work to a successor and ending. Waits until the thread has been made;
// fails when the system refuses it. Without a prepared starter the thread starts at the caller's own
// priority.
Result<void> start_thread_at_program_priority(std::string name, std::function<void()> body);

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
