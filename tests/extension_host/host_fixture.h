// Shared pieces of the extension host tests: the stand-in Node.js and host, and a recorder of the
// event batches a start sends.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

extern char** environ;

namespace zolt::test {

inline const std::string kFakeNode = std::string(ZOLT_SOURCE_DIR) + "/tests/fixtures/exthost/fake-node";
inline const std::string kFakeHost = std::string(ZOLT_SOURCE_DIR) + "/tests/fixtures/exthost/fake_host.py";
inline const std::string kHostScript = std::string(ZOLT_SOURCE_DIR) + "/exthost/host.cjs";
inline const std::string kHelloExtension = std::string(ZOLT_SOURCE_DIR) + "/tests/fixtures/extensions/hello";

// This process's environment with `extra` ("NAME=value") laid over it.
inline std::vector<std::string> environment_with(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry; ++entry) env.emplace_back(*entry);
  for (const auto& item : extra) {
    const std::string prefix = item.substr(0, item.find('=') + 1);
    std::erase_if(env, [&](const std::string& e) { return e.starts_with(prefix); });
    env.push_back(item);
  }
  return env;
}

// Records every batch a start sends; shared with the pump, which may outlive a test's scope.
class EventRecorder {
 public:
  std::function<void(Json)> sender() {
    return [state = m_state](Json batch) {
      std::lock_guard lock(state->mutex);
      state->batches.push_back(std::move(batch));
      state->changed.notify_all();
    };
  }

  std::vector<Json> batches() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->batches;
  }

  // Every event of every batch, in order.
  std::vector<Json> events() const {
    std::vector<Json> out;
    for (const auto& batch : batches()) {
      for (const auto& event : batch) out.push_back(event);
    }
    return out;
  }

  bool wait_for(const std::function<bool(const std::vector<Json>&)>& predicate,
                std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    std::unique_lock lock(m_state->mutex);
    return m_state->changed.wait_for(lock, timeout, [&] {
      std::vector<Json> all;
      for (const auto& batch : m_state->batches) {
        for (const auto& event : batch) all.push_back(event);
      }
      return predicate(all);
    });
  }

  // The data of the message events, parsed.
  std::vector<Json> messages() const { return messages_of(events()); }

  static std::vector<Json> messages_of(const std::vector<Json>& events) {
    std::vector<Json> out;
    for (const auto& event : events) {
      if (event["event"] == "message") out.push_back(Json::parse(event["data"].get<std::string>()));
    }
    return out;
  }

  std::optional<Json> exit_event() const {
    for (const auto& event : events()) {
      if (event["event"] == "exit") return event;
    }
    return std::nullopt;
  }

  bool wait_exit() {
    return wait_for([](const auto& events) {
      for (const auto& event : events) {
        if (event["event"] == "exit") return true;
      }
      return false;
    });
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Json> batches;
  };
  std::shared_ptr<State> m_state = std::make_shared<State>();
};

}  // namespace zolt::test
