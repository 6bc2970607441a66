// Records the terminal ids carried by every event of one name the program emits, while it lives
// (the emitter before it is put back at its end).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/events.h"

namespace zolt::test {

class EventIds {
 public:
  explicit EventIds(std::string event) : m_event(std::move(event)) {
    m_previous = platform::set_event_emitter([this](std::string_view name, const Json& payload) {
      if (name != m_event) return;
      std::lock_guard lock(m_mutex);
      m_ids.push_back(payload.get<std::uint32_t>());
    });
  }
  ~EventIds() { platform::set_event_emitter(m_previous); }
  EventIds(const EventIds&) = delete;
  EventIds& operator=(const EventIds&) = delete;

  std::vector<std::uint32_t> ids() {
    std::lock_guard lock(m_mutex);
    return m_ids;
  }
  std::size_t count(std::uint32_t id) {
    std::lock_guard lock(m_mutex);
    return static_cast<std::size_t>(std::count(m_ids.begin(), m_ids.end(), id));
  }

 private:
  const std::string m_event;
  platform::EventEmitter m_previous;
  std::mutex m_mutex;
  std::vector<std::uint32_t> m_ids;
};

}  // namespace zolt::test
