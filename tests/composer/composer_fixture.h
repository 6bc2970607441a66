// Real agent terminals for the composer tests: the fake pty agent started in the application state's
// terminal table, its logs of submitted messages and Esc presses, and waits on its screen.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "composer/bindings.h"
#include "composer/driver.h"
#include "composer/queue_store.h"
#include "store/database.h"
#include "support/command_harness.h"
#include "terminals/control.h"
#include "terminals/spawn.h"

namespace zolt::composer::test {

using namespace std::chrono_literals;

inline std::string pty_bin(const std::string& name) {
  return std::string(ZOLT_SOURCE_DIR) + "/tests/fixtures/agents/pty-bin/" + name;
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The texts the agent submitted, in order.
inline std::vector<std::string> submitted(const std::string& log) {
  std::vector<std::string> texts;
  std::istringstream lines(read_file(log));
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) texts.push_back(Json::parse(line)["text"].get<std::string>());
  }
  return texts;
}

inline std::vector<std::string> lines_of(const std::string& path) {
  std::vector<std::string> out;
  std::istringstream lines(read_file(path));
  for (std::string line; std::getline(lines, line);) out.push_back(line);
  return out;
}

// Waits (up to `limit`) until `done` holds; answers whether it did.
inline bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return done();
}

// Short waits, so that a test's deliveries take seconds rather than minutes; their relations are
// kept (the user's quiet time is the longest, a retry waits longer than a pass).
inline DriverTimings fast_timings() {
  DriverTimings timings;
  timings.pass_ms = 50;
  timings.user_quiet_ms = 400;
  timings.agent_quiet_ms = 300;
  timings.retry_pause_ms = 600;
  return timings;
}

class ComposerTest : public ::testing::Test {
 protected:
  ~ComposerTest() override {
    std::vector<std::uint32_t> ids;
    for (const auto& info : terminals::terminal_infos(*state().terminals)) ids.push_back(info.id);
    for (const auto id : ids) (void)terminals::terminal_remove(state().terminals, id, nullptr);
  }

  AppState& state() { return *harness.state; }

  // The fake agent as engine `engine` ("claude", "codex", or "" for a terminal without an agent id).
  std::uint32_t spawn_agent(const std::string& engine, std::vector<terminals::EnvChange> env = {},
                            const std::string& program = "claude") {
    terminals::TerminalSpawnRequest request;
    request.program = pty_bin(program);
    request.cwd = harness.data.path();
    request.title = "agent";
    request.env = std::move(env);
    request.agent = !engine.empty();
    if (!engine.empty()) request.agent_id = engine;
    auto info = terminals::spawn_terminal(
        state().terminals, [this] { return state().take_session_id(); }, std::move(request), std::nullopt,
        std::nullopt);
    EXPECT_TRUE(info.has_value()) << (info ? "" : app_error_message(info.error()));
    return info ? info->id : 0;
  }

  // Waits until the agent's screen reads `kind` ("prompt", "busy", ...).
  bool wait_screen(std::uint32_t id, const std::string& kind) {
    return wait_until([&] {
      const auto seen = agent_screen_state(*state().terminals, id);
      return seen && seen->screen.state == kind;
    });
  }

  std::int64_t queue(const std::string& target, const std::string& text, bool interrupt = false) {
    auto message = composer_queue_insert(*state().db->lock(), target, text, interrupt);
    EXPECT_TRUE(message.has_value());
    return message ? message->id : 0;
  }

  ComposerMessage message(std::int64_t id) { return composer_message_get(*state().db->lock(), id).value(); }

  void bind(const std::string& target, std::optional<std::uint32_t> id) {
    ASSERT_TRUE(composer_bind(state().composer, *state().db, target, id).has_value());
  }

  std::optional<std::string> note(const std::string& target) { return composer_note_of(state().composer, target); }

  // Runs driver passes until `done` holds or the limit passes.
  bool drive_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      composer_step(state(), timings);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(timings.pass_ms));
    }
    return done();
  }

  zolt::test::CommandHarness harness;
  DriverTimings timings = fast_timings();
};

}  // namespace zolt::composer::test
