/*
 * Checks how a worker thread hands a job to the GLib main loop and waits for its answer. In most
 * of the tests the worker blocks in main_thread_call while the test's own thread, marked as the
 * main one, turns the loop until a flag is set. The job answers through a GuiReply, at once or
 * later; a dropped reply and a stalled loop both end in the same error text.
 */
#include <gtest/gtest.h>

#include <glib.h>

#include <atomic>
#include <thread>

#include "browser/gui_call.h"
#include "platform/main_thread.h"

namespace zolt::browser {
namespace {

// Runs the default main context on this (the main) thread until `done` is set.
void spin_until(const std::atomic<bool>& done) {
  // The iteration does not block, so the flag is looked at again even when no event arrives. A
  // blocking one could sleep on after the worker has finished.
  while (!done.load()) {
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::yield();
  }
}

// Calls from a worker while this thread runs the loop, and answers what the call answered.
template <typename T>
GuiAnswer<T> call_from_worker(int seconds, std::function<void(GuiReply<T>)> job) {
  // The flag is set only after the answer is stored, and the join comes before it is read, so this
  // thread never sees a half-written answer.
  std::atomic<bool> done{false};
  std::optional<GuiAnswer<T>> answer;
  std::thread worker([&] {
    answer = main_thread_call<T>(seconds, std::move(job));
    done = true;
  });
  spin_until(done);
  worker.join();
  return *answer;
}

TEST(GuiCall, AnAnswerOrAMessageComesBackUnchanged) {
  platform::mark_main_thread();
  EXPECT_EQ(call_from_worker<int>(5, [](GuiReply<int> reply) { reply.send(41 + 1); }), 42);
  const auto failed = call_from_worker<int>(5, [](GuiReply<int> reply) { reply.fail("this Browser pane has no page"); });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "this Browser pane has no page");
}

TEST(GuiCall, AJobThatAnswersLaterFromACallbackIsWaitedFor) {
  platform::mark_main_thread();
  const auto answer = call_from_worker<std::string>(5, [](GuiReply<std::string> reply) {
    // The reply has to outlive the job, and a GLib callback carries only a plain pointer, so it
    // moves to the heap. The callback takes ownership back and frees it, then removes its timer; a
    // second run would use freed memory.
    auto* kept = new GuiReply<std::string>(std::move(reply));
    g_timeout_add(50, [](gpointer data) -> gboolean {
      std::unique_ptr<GuiReply<std::string>> owned(static_cast<GuiReply<std::string>*>(data));
      owned->send(std::string("late but in time"));
      return G_SOURCE_REMOVE;
    }, kept);
  });
  EXPECT_EQ(answer, "late but in time");
}

TEST(GuiCall, AJobThatDropsItsReplyIsReportedAtOnceNotAfterTheLimit) {
  platform::mark_main_thread();
  const auto started = std::chrono::steady_clock::now();
  // The job returns without answering, and its reply is destroyed with it. That must end the wait:
  // the limit is 60 seconds, so finishing within 30 proves the time-out was not what ended it.
  const auto answer = call_from_worker<void>(60, [](GuiReply<void>) {});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), kNoAnswerInTime);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

TEST(GuiCall, AStalledLoopGivesTheTimeOutAndTheJobStillRunsLater) {
  platform::mark_main_thread();
  std::atomic<bool> ran{false};
  GuiAnswer<void> answer;
  // Nobody runs the loop while the worker waits.
  std::thread worker([&] { answer = main_thread_call<void>(1, [&ran](GuiReply<void> reply) {
                             ran = true;
                             reply.send({});
                           }); });
  // Joining before any loop iteration guarantees that the job cannot have run when the 1 second
  // limit passes.
  worker.join();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), kNoAnswerInTime);
  EXPECT_FALSE(ran);
  // The queued job holds a reference to this local flag, so it has to run before the test returns.
  spin_until(ran);  // its effect still comes; only its answer is dropped
}

TEST(GuiCall, OnTheMainThreadTheJobRunsAtOnce) {
  platform::mark_main_thread();
  // No loop turns here, so a queued job would wait for the very thread that is blocked; running it
  // directly avoids that.
  EXPECT_EQ(main_thread_call_now<int>(1, [] { return GuiAnswer<int>(7); }), 7);
}

TEST(GuiCall, CommandsPrefixTheirFailureText) {
  platform::mark_main_thread();
  // The job's own text follows the given prefix and a colon, and the result is an Internal error
  // instead of a bare string.
  const auto answer =
      run_on_gui_thread_now<void>([]() -> GuiAnswer<void> { return std::unexpected(std::string("no display")); }, 5,
                                  "the key did not reach the page");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind(), ErrorKind::Internal);
  EXPECT_EQ(app_error_message(answer.error()), "the key did not reach the page: no display");
}

}  // namespace
}  // namespace zolt::browser
