// Helpers for the stream-session tests: an event log that a session's listener fills, and launches of
// the stream-json stand-in for Claude Code.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "agent_streams/claude_session.h"
#include "agent_streams/records.h"
#include "support/eventually.h"

namespace zolt::test {

// Collects the events a listener or observer is given, and lets a test wait for one.
class EventLog {
 public:
  agent_streams::ChatListener listener();
  agent_streams::ChatObserver observer();

  std::vector<agent_streams::ChatEvent> events() const;
  // The events as JSON objects ({"event": ...}).
  std::vector<Json> json() const;
  // Waits (30 s at most) until some event satisfies `match`; answers whether one did.
  bool wait_for(const std::function<bool(const Json&)>& match) const;
  // Shorthands: a state event with this name; an exit event; a message of this "type".
  bool wait_state(const std::string& state) const;
  bool wait_exit() const;
  bool wait_message(const std::string& type) const;

 private:
  void add(agent_streams::ChatEvent event);
  mutable std::mutex m_lock;
  mutable std::condition_variable m_changed;
  std::vector<agent_streams::ChatEvent> m_events;
};

// A launch of tests/fixtures/agents/stream-agent with the options a chat start passes.
agent_streams::SessionLaunch stream_agent_launch(const std::string& cwd);

// The stream-json options a chat start gives Claude Code.
std::vector<std::string> stream_json_args();

// The lines of a file, without their line ends.
std::vector<std::string> file_lines(const std::string& path);

}  // namespace zolt::test
