/*
 * Checks how work from other threads reaches the GLib main loop and what the caller gets back.
 * Each test marks its own thread as the main one, then either pumps the default context through
 * `spin_until` or leaves it idle on purpose.
 */
#include <gtest/gtest.h>

#include <glib.h>

#include <atomic>
#include <thread>

#include "platform/main_thread.h"

namespace zolt::platform {
namespace {

// Runs the default main context on this thread until `done` is set.
void spin_until(const std::atomic<bool>& done) {
  while (!done.load()) {
    // FALSE keeps the iteration from blocking, so `done` is read again even when no source is
    // ready.
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::yield();
  }
}

TEST(MainThread, CallsFromOtherThreadsRunOnTheMainThreadAndAnswer) {
  mark_main_thread();
  std::atomic<bool> done{false};
  // The outer optional stays empty until the worker has stored something, the inner one is empty
  // if the deadline passed.
  std::optional<std::optional<bool>> seen;
  std::thread worker([&] {
    seen = main_thread_call([] { return is_main_thread(); }, std::chrono::seconds(10));
    done = true;
  });
  // Spinning comes before the join: the worker waits for this thread, and joining first would
  // leave its call unanswered until the deadline.
  spin_until(done);
  worker.join();
  ASSERT_TRUE(seen && *seen);
  EXPECT_TRUE(**seen);
}

TEST(MainThread, OnTheMainThreadItRunsAtOnce) {
  mark_main_thread();
  const auto answer = main_thread_call([] { return 42; }, std::chrono::milliseconds(1));
  EXPECT_EQ(answer, 42);
}

TEST(MainThread, ADeadlineThatPassesAnswersNothing) {
  mark_main_thread();
  std::optional<int> answer = 1;
  std::thread worker([&] { answer = main_thread_call([] { return 7; }, std::chrono::milliseconds(50)); });
  worker.join();  // nobody runs the loop meanwhile
  EXPECT_EQ(answer, std::nullopt);
  std::atomic<bool> drained{false};
  // Anything the timed-out call left in the context gets its turn here instead of during a later
  // test.
  post_to_main_thread([&] { drained = true; });
  spin_until(drained);
}

TEST(MainThread, PostedWorkRunsInOrder) {
  mark_main_thread();
  std::vector<int> order;
  std::atomic<bool> done{false};
  for (int i = 0; i < 10; ++i) post_to_main_thread([&order, i] { order.push_back(i); });
  post_to_main_thread([&] { done = true; });
  spin_until(done);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

}  // namespace
}  // namespace zolt::platform
