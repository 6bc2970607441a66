// The main-thread round trip: a command body hands a step to the GTK main thread and waits for its
// answer with a time limit, so that a stalled or closing window never holds a command for ever.
#pragma once

#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace zolt::browser {

// The detail of every round trip whose step did not answer before the deadline, or was dropped unanswered.
inline constexpr std::string_view kNoAnswerInTime = "the window did not answer in time";

// A step's answer: its value, or a message.
template <typename T>
using GuiAnswer = std::expected<T, std::string>;

namespace detail {

template <typename T>
struct ReplySlot {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<GuiAnswer<T>> answer;
  bool closed = false;  // the sending end went away; with no answer that means "never"
};

// Closes the slot when the last copy of the sending end goes, answered or not.
template <typename T>
struct ReplySender {
  explicit ReplySender(std::shared_ptr<ReplySlot<T>> s) : slot(std::move(s)) {}
  ~ReplySender() {
    std::lock_guard lock(slot->mutex);
    slot->closed = true;
    slot->changed.notify_all();
  }
  ReplySender(const ReplySender&) = delete;
  ReplySender& operator=(const ReplySender&) = delete;
  std::shared_ptr<ReplySlot<T>> slot;
};

// Runs the main context while waiting when the caller is the main thread itself, so that a step that
// answers from a later callback (a snapshot) can still finish.
bool iterate_main_context_once();
bool on_gui_thread();
// Hands `fn` to the GTK main thread; false with `error` set when the hand-over is refused.
bool dispatch_to_gui(std::function<void()> fn, std::string& error);

}  // namespace detail

// The sending end of a one-shot reply channel. Copies share one channel; the first answer wins, later
// ones are ignored, and when every copy is gone without an answer the waiting side learns at once.
template <typename T>
class GuiReply {
 public:
  explicit GuiReply(std::shared_ptr<detail::ReplySlot<T>> slot)
      : m_sender(std::make_shared<detail::ReplySender<T>>(std::move(slot))) {}

  void send(GuiAnswer<T> answer) const {
    auto& slot = *m_sender->slot;
    std::lock_guard lock(slot.mutex);
    if (slot.answer) return;
    slot.answer.emplace(std::move(answer));
    slot.changed.notify_all();
  }
  void fail(std::string message) const { send(std::unexpected(std::move(message))); }

 private:
  std::shared_ptr<detail::ReplySender<T>> m_sender;
};

// Runs `job` on the GTK main thread and waits until the job answers through its reply, at most `seconds`
// from the hand-over. Answers the job's answer unchanged, kNoAnswerInTime when the limit passes or the
// job drops its reply unanswered, or the dispatch's error text when the hand-over is refused (the job
// then never runs). A job that runs after the limit still has its effect; its answer is dropped.
template <typename T>
GuiAnswer<T> main_thread_call(int seconds, std::function<void(GuiReply<T>)> job) {
  auto slot = std::make_shared<detail::ReplySlot<T>>();
  {
    GuiReply<T> reply(slot);
    std::string error;
    const bool handed =
        detail::dispatch_to_gui([job = std::move(job), reply]() mutable { job(std::move(reply)); }, error);
    if (!handed) return std::unexpected(error);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  const auto ready = [&] { return slot->answer.has_value() || slot->closed; };
  if (detail::on_gui_thread()) {
    for (;;) {
      {
        std::lock_guard lock(slot->mutex);
        if (ready()) break;
      }
      if (std::chrono::steady_clock::now() >= deadline) break;
      detail::iterate_main_context_once();
    }
  } else {
    std::unique_lock lock(slot->mutex);
    slot->changed.wait_until(lock, deadline, ready);
  }
  std::lock_guard lock(slot->mutex);
  if (!slot->answer) return std::unexpected(std::string(kNoAnswerInTime));
  return std::move(*slot->answer);
}

// The same for a step that answers at once by returning its answer.
template <typename T>
GuiAnswer<T> main_thread_call_now(int seconds, std::function<GuiAnswer<T>()> step) {
  return main_thread_call<T>(seconds, [step = std::move(step)](GuiReply<T> reply) { reply.send(step()); });
}

// The round trip as the pane commands answer it: a failure becomes Internal with the command's failure
// text, a colon, a blank and the detail.
template <typename T>
Result<T> run_on_gui_thread(std::function<void(GuiReply<T>)> step, int seconds, std::string_view failure_text) {
  auto answer = main_thread_call<T>(seconds, std::move(step));
  if (!answer) return std::unexpected(AppError::internal(std::string(failure_text) + ": " + answer.error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*answer);
  }
}

template <typename T>
Result<T> run_on_gui_thread_now(std::function<GuiAnswer<T>()> step, int seconds, std::string_view failure_text) {
  return run_on_gui_thread<T>([step = std::move(step)](GuiReply<T> reply) { reply.send(step()); }, seconds,
                              failure_text);
}

}  // namespace zolt::browser
