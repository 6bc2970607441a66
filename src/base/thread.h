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
