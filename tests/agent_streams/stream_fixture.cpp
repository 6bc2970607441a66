/*
 * Collects chat events under a mutex and lets a test block until a matching one arrives. The
 * callbacks from listener and observer both feed add, which stores the event and wakes the
 * waiters, and the waits test the JSON form of each stored event. The free functions describe the
 * launch of the fake Claude program and split a file into lines.
 */
#include "stream_fixture.h"

#include <thread>

#include "support/file_text.h"

namespace zolt::test {

using agent_streams::ChatEvent;

namespace {
constexpr auto kPatience = std::chrono::seconds(30);
}

// The callback captures this, so the log must outlive every session that may still call it.
agent_streams::ChatListener EventLog::listener() {
  return [this](ChatEvent event) { add(std::move(event)); };
}

agent_streams::ChatObserver EventLog::observer() {
  return [this](const ChatEvent& event) { add(event); };
}

void EventLog::add(ChatEvent event) {
  {
    std::lock_guard lock(m_lock);
    m_events.push_back(std::move(event));
  }
  // Notified after the lock is released, so a woken waiter does not block on it straight away.
  m_changed.notify_all();
}

std::vector<ChatEvent> EventLog::events() const {
  std::lock_guard lock(m_lock);
  return m_events;
}

std::vector<Json> EventLog::json() const {
  std::vector<Json> out;
  for (const auto& event : events()) out.push_back(agent_streams::chat_event_json(event));
  return out;
}

bool EventLog::wait_for(const std::function<bool(const Json&)>& match) const {
  std::unique_lock lock(m_lock);
  // The whole log is searched on each wake-up, so an event that came before the call counts too.
  // The match runs with m_lock held and must not call back into the log.
  return m_changed.wait_for(lock, kPatience, [&] {
    for (const auto& event : m_events) {
      if (match(agent_streams::chat_event_json(event))) return true;
    }
    return false;
  });
}

bool EventLog::wait_state(const std::string& state) const {
  return wait_for([&](const Json& e) { return e["event"] == "state" && e["state"] == state; });
}

bool EventLog::wait_exit() const {
  return wait_for([](const Json& e) { return e["event"] == "exit"; });
}

bool EventLog::wait_message(const std::string& type) const {
  return wait_for([&](const Json& e) { return e["event"] == "message" && e["data"].value("type", "") == type; });
}

std::vector<std::string> stream_json_args() {
  return {"--output-format=stream-json", "--input-format=stream-json", "--verbose",
          "--replay-user-messages",      "--include-partial-messages", "--permission-prompt-tool=stdio"};
}

agent_streams::SessionLaunch stream_agent_launch(const std::string& cwd) {
  agent_streams::SessionLaunch launch;
  launch.program = std::string(ZOLT_SOURCE_DIR) + "/tests/fixtures/agents/pty-bin/claude";
  launch.args = stream_json_args();
  launch.cwd = cwd;
  launch.title = "Claude Code";
  launch.agent_id = "claude";
  return launch;
}

std::vector<std::string> file_lines(const std::string& path) {
  std::vector<std::string> lines;
  const std::string text = file_text(path);
  std::size_t start = 0;
  // "a\nb\n" gives two lines, not a third empty one, while an empty line in the middle is kept.
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace zolt::test
