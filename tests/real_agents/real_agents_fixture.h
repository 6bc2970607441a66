// The real agent programs (installed by scripts/setup from scripts/agent-versions.txt) on PATH, a scratch
// HOME seeded as a user who has finished each program's first-run set-up, and the fake model service they
// all talk to: the workbench drives the real programs without the network.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "commands/chat_fixture.h"
#include "real_agents/fake_model_api.h"
#include "support/temp_dir.h"

namespace zolt::real_agents::test {

// The pinned packages, "name@version", in the order the versions file lists them.
std::vector<std::string> pinned_packages();
// The folder scripts/setup installs the pinned programs into (its node_modules/.bin holds them), read
// from the environment the test started with.
const std::string& install_dir();
// Empty when every pinned program is installed; otherwise why the tier cannot run.
std::string missing_install();

// Texts of the dialogs the programs may put in front of their prompt at a start.
inline const std::vector<std::string> kStartDialogs = {"Adding a new directory", "hasn't worked here before",
                                                       "Do you trust", "Do you want to use this API key"};
// True when `screen` shows one of them.
bool shows_start_dialog(const std::string& screen);

// The API key the scratch home approves; no real service ever sees it.
inline constexpr const char* kFakeKey = "sk-ant-zolt-fake-0123456789abcdefghij";

class RealAgentsFixture : public zolt::test::ChatFixture {
 public:
  RealAgentsFixture();

  // The canonical path of the workspace's repository.
  std::string workspace() const;
  // A terminal launch of `agent` in the workspace; answers the terminal's info.
  Json launch(const std::string& agent, Json extra = Json::object());
  // The detection with its flag checks, as when the launcher is open, cached for the launches after
  // it. Its probes get a minute each instead of the shipped 10 s, which a Node program started beside a
  // full test run on two processors can pass; a detection where one of `agents` still did not answer in
  // time is done again, up to three times in all. Answers the last detection.
  Json detect_answering(const std::vector<std::string>& agents);
  // The terminal's screen, one text per row, joined by line ends.
  std::string screen(std::uint32_t terminal);
  // The terminal's entry in terminal_list (null when gone).
  Json terminal(std::uint32_t terminal);
  // Waits until the screen holds `text`, or shows one of the programs' start-up dialogs (nobody answers
  // it), or the program exits; true when the text appeared. The limit allows for a busy machine.
  bool wait_screen(std::uint32_t terminal, const std::string& text,
                   std::chrono::milliseconds limit = std::chrono::seconds(120));
  // Types `words` into the terminal's input line and presses Enter until the model has been asked: a
  // line end right behind typed text can be taken as part of a paste, so a program that has not sent
  // the turn within a few seconds gets another one, as a user would press Enter again.
  bool submit(std::uint32_t terminal, const std::string& words);
  // The real programs start Node and may answer slowly on a busy machine: these waits give them longer
  // than the stand-ins get. Until channel `id` has `count` finished turns:
  bool wait_turns(std::uint64_t id, int count);
  // Until the listed session's state is `state_name`:
  bool wait_state(std::uint32_t id, const std::string& state_name);
  // The "result" messages channel `id` received, in order.
  std::vector<Json> result_messages(std::uint64_t id) const;
  // Writes the Codex configuration of the scratch home (the fake provider), with `extra` appended.
  void write_codex_config(const std::string& extra = "");

  // The scratch home lies outside the system's temporary folder: Codex does not set up the helpers of
  // its sandbox under it, and its shell tool then cannot run.
  std::unique_ptr<zolt::test::TempDir> m_home;
  zolt::test::TempDir& home;
  FakeModelApi api;
};

// The gtest base of every case of the tier: skips, saying why, when the pinned programs are missing.
class RealAgentsTest : public ::testing::Test, public RealAgentsFixture {
 protected:
  void SetUp() override {
    const std::string missing = missing_install();
    if (!missing.empty()) GTEST_SKIP() << missing;
  }
};

}  // namespace zolt::real_agents::test
