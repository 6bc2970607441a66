// Shared pieces of the language server tests: the fake server installed under a program name, and a
// sink that records every event of a session.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lsp/lsp_events.h"

namespace zolt::test {

inline const std::string kFakeLsp = std::string(ZOLT_SOURCE_DIR) + "/tests/fixtures/lsp/fake-lsp.py";

// Links the fake server into `folder` as `name`.
inline std::string install_fake_server(const std::string& folder, const std::string& name) {
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/" + name;
  std::filesystem::remove(path);
  std::filesystem::create_symlink(kFakeLsp, path);
  return path;
}

// The recorded events live in a shared state that the sink holds too: a reader thread may still be
// inside the sink (or send a late error line) after the test has seen the exit event and moved on.
class RecordingLspSink {
 public:
  lsp::LspEventSink sink() {
    return std::make_shared<const std::function<void(lsp::LspEvent)>>(
        [state = m_state](lsp::LspEvent event) {
          std::lock_guard lock(state->mutex);
          state->events.push_back(std::move(event));
          state->changed.notify_all();
        });
  }

  std::vector<lsp::LspEvent> events() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->events;
  }

  bool wait_for(const std::function<bool(const std::vector<lsp::LspEvent>&)>& predicate,
                std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::unique_lock lock(m_state->mutex);
    return m_state->changed.wait_for(lock, timeout, [&] { return predicate(m_state->events); });
  }

  // Waits for the exit event and answers it.
  std::optional<lsp::LspEvent> wait_exit() {
    std::optional<lsp::LspEvent> exit;
    wait_for([&](const auto& events) {
      for (const auto& event : events) {
        if (event.kind == lsp::LspEvent::Kind::Exit) exit = event;
      }
      return exit.has_value();
    });
    return exit;
  }

  std::vector<std::string> texts(lsp::LspEvent::Kind kind) const {
    std::vector<std::string> out;
    for (const auto& event : events()) {
      if (event.kind == kind) out.push_back(event.data);
    }
    return out;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<lsp::LspEvent> events;
  };
  std::shared_ptr<State> m_state = std::make_shared<State>();
};

}  // namespace zolt::test
