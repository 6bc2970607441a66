/*
 * Passes events to the one installed emitter, on the thread that emits them.
 */
#include "platform/events.h"

#include <memory>
#include <mutex>

namespace zolt::platform {

namespace {

std::mutex g_events_mutex;
std::shared_ptr<const EventEmitter> g_emitter;

}  // namespace

void emit_event(std::string_view name, const Json& payload) {
  std::shared_ptr<const EventEmitter> emitter;
  {
    std::lock_guard lock(g_events_mutex);
    emitter = g_emitter;
  }
  // Called with the lock released, so an emitter may itself emit or install another without
  // deadlocking; the local pointer keeps it alive if it is replaced meanwhile.
  if (emitter && *emitter) (*emitter)(name, payload);
}

EventEmitter set_event_emitter(EventEmitter emitter) {
  auto next = std::make_shared<const EventEmitter>(std::move(emitter));
  std::lock_guard lock(g_events_mutex);
  auto previous = std::exchange(g_emitter, std::move(next));
  return previous ? *previous : EventEmitter{};
}

}  // namespace zolt::platform
