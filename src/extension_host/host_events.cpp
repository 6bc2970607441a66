/*
 * Carries extension host events from many threads to one sender. Sinks push into a shared queue,
 * and the pump thread takes batches from it, turns them into JSON arrays and hands them on.
 * Closing the queue lets the pump deliver what is still waiting before it ends.
 */
#include "extension_host/host_events.h"

#include "base/thread.h"

namespace zolt::extension_host {

Json exthost_event_value(const ExtHostEvent& event) {
  Json out = Json::object();
  switch (event.kind) {
    case ExtHostEvent::Kind::Message:
      out["event"] = "message";
      out["data"] = event.data;
      break;
    case ExtHostEvent::Kind::Log:
      out["event"] = "log";
      out["data"] = event.data;
      break;
    case ExtHostEvent::Kind::Exit:
      out["event"] = "exit";
      out["code"] = event.code ? Json(*event.code) : Json(nullptr);
      break;
  }
  return out;
}

void ExtHostEventQueue::push(ExtHostEvent event) {
  {
    std::lock_guard lock(m_mutex);
    // Events that come after the close are dropped, so the queue can only shrink from then on.
    if (m_closed) return;
    m_events.push_back(std::move(event));
  }
  m_changed.notify_one();
}

void ExtHostEventQueue::close() {
  {
    std::lock_guard lock(m_mutex);
    m_closed = true;
  }
  m_changed.notify_all();
}

std::vector<ExtHostEvent> ExtHostEventQueue::next_batch(std::size_t max_events, std::chrono::milliseconds window) {
  std::vector<ExtHostEvent> batch;
  std::unique_lock lock(m_mutex);
  m_changed.wait(lock, [&] { return m_closed || !m_events.empty(); });
  if (m_events.empty()) return batch;
  // The window opens when the first event is seen, not when the call begins, so an idle wait does
  // not use it up.
  const auto deadline = std::chrono::steady_clock::now() + window;
  while (batch.size() < max_events) {
    if (m_events.empty()) {
      if (m_closed) break;
      // The wait releases the lock, so producers can push meanwhile. A time-out ends the batch
      // with what it holds.
      if (!m_changed.wait_until(lock, deadline, [&] { return m_closed || !m_events.empty(); })) break;
      continue;
    }
    batch.push_back(std::move(m_events.front()));
    m_events.pop_front();
  }
  return batch;
}

ExtHostEventSink::~ExtHostEventSink() {
  if (m_queue) m_queue->close();
}

void ExtHostEventSink::operator()(ExtHostEvent event) const {
  if (m_queue) m_queue->push(std::move(event));
}

SinkHandle start_event_pump(std::function<void(Json)> send, EventBatching batching) {
  auto queue = std::make_shared<ExtHostEventQueue>();
  auto started = base::start_thread("zolt-exthost-events", [queue, send = std::move(send), batching] {
    while (true) {
      auto batch = queue->next_batch(batching.max_events, batching.window);
      // An empty batch is the signal to end, so max_events must be at least 1.
      if (batch.empty()) return;
      Json array = Json::array();
      for (const auto& event : batch) array.push_back(exthost_event_value(event));
      send(std::move(array));
    }
  });
  // The caller still gets a usable handle, whose call operator does nothing without a queue.
  if (!started) return std::make_shared<const ExtHostEventSink>(nullptr);
  return std::make_shared<const ExtHostEventSink>(std::move(queue));
}

}  // namespace zolt::extension_host
