// The forwarder behind a chat channel: a listener that queues a session's events, and one thread that
// sends them to the page in batches.
#pragma once

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/thread.h"
#include "chat/event_queue.h"
#include "platform/channel.h"

namespace zolt::chat {

// A batch is sent once it holds this many events, or once this long has passed since its first event
// and nothing more is waiting: one page message per burst instead of one per event.
inline constexpr std::size_t kBatchLimit = 512;
inline constexpr std::chrono::milliseconds kBatchWindow{16};
inline constexpr const char* kForwarderThreadName = "zolt-chat-out";

// The forwarder thread's body: sends batches until the queue is closed and drained. A batch that
// cannot be written or sent is dropped; the page that is gone learns nothing anyway.
template <typename Event, typename ToJson>
void forward_events(EventQueue<Event>& queue, const platform::Channel& channel, const ToJson& to_json) {
  std::vector<Event> batch;
  batch.reserve(kBatchLimit);
  while (auto first = queue.wait_first()) {
    batch.clear();
    batch.push_back(std::move(*first));
    queue.fill(batch, kBatchLimit, std::chrono::steady_clock::now() + kBatchWindow);
    try {
      channel.send(to_json(batch));
    } catch (const std::exception&) {
    }
  }
}

namespace detail {

// Held by every copy of a listener; the last copy to go closes the queue, which lets the forwarder
// send what is left and end.
template <typename Event>
struct QueueSender {
  explicit QueueSender(std::shared_ptr<EventQueue<Event>> shared) : queue(std::move(shared)) {}
  QueueSender(const QueueSender&) = delete;
  QueueSender& operator=(const QueueSender&) = delete;
  ~QueueSender() { queue->close(); }
  std::shared_ptr<EventQueue<Event>> queue;
};

}  // namespace detail

// Starts a forwarder thread for `channel` and answers its listener. `to_json` turns a batch into the
// one JSON message the page gets. When no thread can be started, the listener lets every event go.
template <typename Event, typename ToJson>
std::function<void(Event)> start_event_forwarder(platform::Channel channel, ToJson to_json) {
  auto queue = std::make_shared<EventQueue<Event>>();
  auto started =
      base::start_thread(kForwarderThreadName, [queue, channel = std::move(channel), to_json = std::move(to_json)] {
        forward_events(*queue, channel, to_json);
      });
  if (!started) queue->close();
  auto sender = std::make_shared<detail::QueueSender<Event>>(std::move(queue));
  return [sender = std::move(sender)](Event event) { sender->queue->push(std::move(event)); };
}

}  // namespace zolt::chat
