// A trusted workspace on a real repository, the scripted stand-in for Claude Code on PATH as planner and
// workers, the application's own agent host, and helpers that create, approve and drive missions pass by
// pass the way the composer driver does.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "agents/launch_fixture.h"
#include "kestravo/agent_host.h"
#include "kestravo/mission_create.h"
#include "kestravo/plan_review.h"
#include "kestravo/runner.h"
#include "kestravo/store.h"
#include "store/database.h"

namespace zolt::test {

// Building the path from ZOLT_SOURCE_DIR keeps it independent of the folder the tests are started
// in.
inline std::string kestravo_agent_program() {
  return std::string(ZOLT_SOURCE_DIR) + "/tests/fixtures/agents/kestravo-agent";
}

// A planner reply: a sentence and the plan in a json block. Each task is {key, dependsOn}.
inline std::string plan_reply(const std::vector<std::pair<std::string, std::vector<std::string>>>& tasks) {
  // Starts as an array, so that a plan without tasks prints as [] and not as null.
  Json list = Json::array();
  for (const auto& [key, depends] : tasks) {
    // Title, detail and scope all come from the key: "t1" gives "Write t1" and the scope "t1.txt".
    // The mission tests look for these titles and file names.
    list.push_back(Json{{"id", key},
                        {"title", "Write " + key},
                        {"detail", "Write the file " + key + ".txt."},
                        {"scope", Json::array({key + ".txt"})},
                        {"dependsOn", depends}});
  }
  return "Here is the plan.\n```json\n" + Json{{"tasks", list}}.dump() + "\n```\n";
}

class MissionFixture : public LaunchFixture {
 public:
  MissionFixture() {
    // exec replaces the shell with the agent, so signals and the exit code pass without a shell in
    // between, and "$@" keeps arguments with blanks whole.
    install("claude", "#!/bin/sh\nexec " + kestravo_agent_program() + " \"$@\"\n");
    env.set("KESTRAVO_AGENT_LOG", record.path() + "/agent.log");
    env.set("KESTRAVO_AGENT_PLAN", record.path() + "/plan.txt");
    // Clears what the outer environment or an earlier test may have left. Tests that need one of
    // these set it in their body, before they create the mission.
    env.unset("KESTRAVO_AGENT_BROKEN");
    env.unset("KESTRAVO_AGENT_FIX_AFTER");
    env.unset("KESTRAVO_AGENT_EXIT");
    env.unset("KESTRAVO_AGENT_HOLD");
    ok("workspace_trust_set", {{"trusted", true}});
  }

  // The temporary stream closes at the end of the statement, so the whole reply is on disk before
  // the caller goes on to create a mission. A second call replaces the first reply.
  void set_plan_reply(const std::string& text) { std::ofstream(record.path() + "/plan.txt") << text; }

  // Passing no command makes a mission whose work is collected without verification.
  kestravo::MissionConfig config(std::optional<std::string> command, std::uint32_t max_rounds = 1,
                                 std::uint32_t max_parallel = 2) {
    kestravo::MissionConfig c;
    c.objective = "Write one file per task.";
    c.planner = "claude";
    c.worker = "claude";
    c.maxParallel = max_parallel;
    c.maxRounds = max_rounds;
    c.verifyCommand = std::move(command);
    c.verifyTimeoutSecs = 60;
    c.allowUncommitted = false;
    return c;
  }

  std::string create(kestravo::MissionConfig c) {
    auto made = kestravo::create_mission(*state->kestravo, *host, std::move(c), std::nullopt);
    // EXPECT is used because ASSERT can't be used in a function that returns a value. After a
    // failure the caller gets an empty id.
    EXPECT_TRUE(made) << (made ? "" : app_error_message(made.error()));
    return made ? made->id : "";
  }

  void approve(const std::string& id) {
    auto approved = kestravo::approve_mission(*state->kestravo, *host, id, false);
    // A failed ASSERT leaves just this helper; the calling test carries on.
    ASSERT_TRUE(approved) << app_error_message(approved.error());
  }

  kestravo::KestravoMission mission(const std::string& id) {
    // These readers take the database lock themselves. Tests that lock it directly do so in a
    // block of their own, which ends before they call a reader.
    auto conn = state->db->lock();
    auto read = kestravo::kestravo_mission_get(*conn, id);
    EXPECT_TRUE(read) << (read ? "" : app_error_message(read.error()));
    return read ? *read : kestravo::KestravoMission{};
  }
  std::vector<kestravo::KestravoTask> tasks(const std::string& id) {
    auto conn = state->db->lock();
    // A failed read gives an empty list without failing the test, so callers check the size first.
    return kestravo::kestravo_tasks_load(*conn, id).value_or(std::vector<kestravo::KestravoTask>{});
  }
  // The log, oldest first, as "kind|detail".
  std::vector<std::string> log(const std::string& id) {
    auto conn = state->db->lock();
    auto events = kestravo::kestravo_events_recent(*conn, id, 500).value_or(std::vector<kestravo::KestravoEvent>{});
    std::vector<std::string> out;
    // The events arrive newest first, hence the reverse walk. An event without detail becomes
    // "kind|".
    for (auto it = events.rbegin(); it != events.rend(); ++it) out.push_back(it->kind + "|" + it->detail.value_or(""));
    return out;
  }
  int count_kind(const std::string& id, const std::string& kind) {
    int n = 0;
    // The bar belongs to the prefix, so that asking for "plan" would not count "planned|" lines.
    for (const auto& line : log(id)) n += line.starts_with(kind + "|");
    return n;
  }

  // Runs passes until `done` holds for the mission (or the limit passes); answers whether it held.
  bool run_until(const std::string& id, const std::function<bool(const kestravo::KestravoMission&)>& done,
                 std::chrono::seconds limit = std::chrono::seconds(120)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      // The pass comes before the check, so `done` sees what that pass stored.
      kestravo::kestravo_step(state->kestravo, host);
      if (done(mission(id))) return true;
      // Leaves the agent processes and start threads time to get on between passes.
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    return false;
  }
  bool run_to_state(const std::string& id, kestravo::MissionState wanted) {
    return run_until(id, [&](const auto& m) { return m.state == wanted; });
  }
  bool run_to_end(const std::string& id) {
    // Cancelled does not count as an end here: such a mission is stepped until the limit and the
    // answer is false.
    return run_until(id, [](const auto& m) {
      return m.state == kestravo::MissionState::Done || m.state == kestravo::MissionState::Failed;
    });
  }

  // Every user message the agents read, as {"cwd", "text"} objects.
  std::vector<Json> agent_messages() const {
    std::vector<Json> out;
    std::ifstream in(record.path() + "/agent.log");
    for (std::string line; std::getline(in, line);) {
      // The log holds one JSON object per line, and parse throws on a line that is not valid JSON.
      if (!line.empty()) out.push_back(Json::parse(line));
    }
    return out;
  }

  // No start thread may outlive the state it works on, and no agent the test.
  ~MissionFixture() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::vector<std::uint32_t> sessions;
    while (std::chrono::steady_clock::now() < until) {
      {
        // The lock is held for this block only and is released before the sleep, so other threads
        // can get at the runner while this one waits.
        auto runner = state->kestravo->lock_runner();
        if (runner->tasksInFlight.empty()) {
          for (const auto& [task, session] : runner->taskSessions) sessions.push_back(session);
          for (const auto& [mission, session] : runner->missionSessions) sessions.push_back(session);
          break;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Sessions are gathered under the runner's lock but stopped after its release. This body runs
    // before the members and the base are destroyed, so host and state still exist.
    for (const auto session : sessions) host->stop_session(session);
  }

  // Initialized after the LaunchFixture base and before the constructor body, so `state` is
  // already there to be used.
  std::shared_ptr<kestravo::AgentHost> host = kestravo::agent_host(*state);
};

}  // namespace zolt::test
