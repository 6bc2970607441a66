// Running work on the GUI main thread from any thread: fire-and-forget, or wait with a deadline.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace zolt::platform {

// Records the calling thread as the GUI main thread (the application does this once at start).
void mark_main_thread();
bool is_main_thread();

// Queues `fn` to run on the main thread's event loop, after whatever is already queued.
void post_to_main_thread(std::function<void()> fn);
// The same once `delay` has passed (at once for zero).
void post_to_main_thread_after(std::chrono::milliseconds delay, std::function<void()> fn);

// Runs `fn` on the main thread and waits at most `deadline` for it (no limit when nullopt); runs
// it at once when called on the main thread. False when the deadline passed first (fn may still run).
bool run_on_main_thread(std::function<void()> fn, std::optional<std::chrono::milliseconds> deadline);

// Runs `fn` on the main thread and answers its result, or nothing when `deadline` passed first.
template <typename Fn>
auto main_thread_call(Fn fn, std::optional<std::chrono::milliseconds> deadline)
    -> std::optional<std::invoke_result_t<Fn>> {
  using R = std::invoke_result_t<Fn>;
  auto slot = std::make_shared<std::optional<R>>();
  if (!run_on_main_thread([slot, fn = std::move(fn)]() mutable { slot->emplace(fn()); }, deadline)) {
    return std::nullopt;
  }
  return std::move(*slot);
}

}  // namespace zolt::platform
