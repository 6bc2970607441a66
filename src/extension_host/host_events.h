// What an extension host reports (messages, printed lines, its end) and how those reports travel to
// the interface: one queue per start, drained by a pump that sends them in batches.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace zolt::extension_host {

struct ExtHostEvent {
  enum class Kind { Message, Log, Exit };
  Kind kind = Kind::Message;
  // The message text or the printed line.
  std::string data;
  // The exit code; none when the host did not exit normally or was not seen to exit.
  std::optional<std::int32_t> code;

  static ExtHostEvent message(std::string text) { return {Kind::Message, std::move(text), std::nullopt}; }
  static ExtHostEvent log(std::string line) { return {Kind::Log, std::move(line), std::nullopt}; }
  static ExtHostEvent exit(std::optional<std::int32_t> code) { return {Kind::Exit, {}, code}; }
};

// {"event": "message"|"log", "data"} or {"event": "exit", "code"}.
Json exthost_event_value(const ExtHostEvent& event);

// The events of one start waiting for the pump. Closed once every sink of the start is gone.
class ExtHostEventQueue {
 public:
  void push(ExtHostEvent event);
  void close();
  // The next batch: waits for a first event, then takes more until `max_events` or until `window`
  // has passed since the first; an empty batch once the queue is closed and drained.
  std::vector<ExtHostEvent> next_batch(std::size_t max_events, std::chrono::milliseconds window);

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<ExtHostEvent> m_events;
  bool m_closed = false;
};

// Accepts events from any thread. The start, the connection reader and the output readers share one;
// when the last of them lets go, the queue closes and the pump ends after the last batch.
class ExtHostEventSink {
 public:
  // Without a queue (the pump could not start) events are dropped.
  explicit ExtHostEventSink(std::shared_ptr<ExtHostEventQueue> queue) : m_queue(std::move(queue)) {}
  ~ExtHostEventSink();
  ExtHostEventSink(const ExtHostEventSink&) = delete;
  ExtHostEventSink& operator=(const ExtHostEventSink&) = delete;

  void operator()(ExtHostEvent event) const;

 private:
  std::shared_ptr<ExtHostEventQueue> m_queue;
};

using SinkHandle = std::shared_ptr<const ExtHostEventSink>;

struct EventBatching {
  std::size_t max_events = 256;
  std::chrono::milliseconds window{4};
};

// Starts the pump thread "zolt-exthost-events", which sends each batch as one JSON array through
// `send`, and answers the sink that feeds it. When the thread cannot start the sink drops events.
SinkHandle start_event_pump(std::function<void(Json)> send, EventBatching batching = {});

}  // namespace zolt::extension_host
