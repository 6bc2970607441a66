// Records the "agent-browser" events broadcast while it lives.
#pragma once

#include <mutex>
#include <vector>

#include "base/json.h"
#include "platform/events.h"

namespace zolt::agent_browser {

// The constructor installs its own emitter and keeps the one it replaced; the destructor puts that
// back. Two recorders must therefore end in reverse order. The emitter captures this, so the
// object must not be copied.
class AgentBrowserEvents {
 public:
  AgentBrowserEvents() {
    m_previous = platform::set_event_emitter([this](std::string_view name, const Json& payload) {
      if (name != "agent-browser") return;
      std::lock_guard lock(m_mutex);
      m_events.push_back(payload);
    });
  }
  ~AgentBrowserEvents() { platform::set_event_emitter(m_previous); }
  AgentBrowserEvents(const AgentBrowserEvents&) = delete;
  AgentBrowserEvents& operator=(const AgentBrowserEvents&) = delete;

  std::vector<Json> events() {
    // Returns a copy, since events may arrive from other threads.
    std::lock_guard lock(m_mutex);
    return m_events;
  }

 private:
  platform::EventEmitter m_previous;
  std::mutex m_mutex;
  std::vector<Json> m_events;
};

}  // namespace zolt::agent_browser
