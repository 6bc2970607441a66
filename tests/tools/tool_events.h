// Records the tool manager's events so tests can wait for them.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tools/tool_manager.h"

namespace zolt::test {

// The lock guards events, so the manager may report from one thread while a test reads on another.
struct ToolEvents {
  std::mutex lock;
  std::vector<std::pair<std::string, Json>> events;

  // The sink holds a pointer to this object, which must therefore outlive whatever calls it.
  tools::ToolEventSink sink() {
    return [this](std::string_view name, const Json& payload) {
      std::lock_guard guard(lock);
      events.emplace_back(std::string(name), payload);
    };
  }
  // Returns copies, which stay valid after the lock is released.
  std::vector<Json> named(const std::string& name) {
    std::lock_guard guard(lock);
    std::vector<Json> found;
    for (const auto& [event, payload] : events) {
      if (event == name) found.push_back(payload);
    }
    return found;
  }
  void clear() {
    std::lock_guard guard(lock);
    events.clear();
  }
  // Events recorded before the call count too, so call clear() first to wait for new ones. The
  // lock is free during each sleep, letting the sink add events.
  bool wait_for(const std::string& name, std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (named(name).size() >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
};

}  // namespace zolt::test
