// A trusted workspace on a real repository with the stream-json stand-in for Claude Code on PATH, for the
// planner's command tests: valid mission settings to vary, a recorder of "kestravo-changed", and direct
// row edits that put a mission or task into the state a test starts from.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commands/chat_fixture.h"
#include "kestravo/records.h"
#include "kestravo/store.h"
#include "platform/events.h"
#include "store/database.h"

namespace zolt::test {

class KestravoFixture : public ChatFixture {
 public:
  KestravoFixture() {
    trust();
    m_previous = platform::set_event_emitter([this](std::string_view name, const Json& payload) {
      if (name != "kestravo-changed") return;
      std::lock_guard lock(m_events_lock);
      m_changed.push_back(payload.is_string() ? payload.get<std::string>() : payload.dump());
    });
  }
  ~KestravoFixture() { platform::set_event_emitter(m_previous); }

  static Json config(const Json& changes = Json::object()) {
    Json out{{"objective", "Add a greeting module"},
             {"planner", "claude"},
             {"worker", "claude"},
             {"mode", nullptr},
             {"maxParallel", 2},
             {"maxRounds", 1},
             {"verifyCommand", nullptr},
             {"verifyTimeoutSecs", 60},
             {"allowUncommitted", false}};
    for (const auto& [key, value] : changes.items()) out[key] = value;
    return out;
  }
  static Json task(const std::string& key, const std::vector<std::string>& depends_on = {}) {
    return Json{{"key", key},
                {"title", "Task " + key},
                {"detail", "do " + key},
                {"scope", Json::array()},
                {"dependsOn", depends_on}};
  }
  // t1, t2 and t3, the last needing the first two.
  static Json three_tasks() { return Json::array({task("t1"), task("t2"), task("t3", {"t1", "t2"})}); }

  Json create(const Json& changes = Json::object(), const Json& plan = nullptr) {
    return ok("kestravo_create", {{"config", config(changes)}, {"plan", plan}});
  }
  std::string create_id(const Json& changes = Json::object(), const Json& plan = nullptr) {
    return create(changes, plan)["id"].get<std::string>();
  }

  std::vector<std::string> changed_events() {
    std::lock_guard lock(m_events_lock);
    return m_changed;
  }
  void clear_changed_events() {
    std::lock_guard lock(m_events_lock);
    m_changed.clear();
  }

  // Runs one statement with text parameters; the test fails when it does not run.
  void sql(const std::string& statement, const std::vector<std::optional<std::string>>& params = {}) {
    auto connection = state->db->lock();
    auto prepared = connection->prepare(statement);
    ASSERT_TRUE(prepared) << statement;
    for (std::size_t i = 0; i < params.size(); ++i) ASSERT_TRUE(prepared->bind(static_cast<int>(i) + 1, params[i]));
    ASSERT_TRUE(prepared->run()) << statement;
  }
  // Puts a mission straight into a state, as the runner or an earlier run would have left it.
  void put_mission(const std::string& id, const std::string& mission_state) {
    sql("UPDATE kestravo_missions SET state = ?2 WHERE id = ?1", {id, mission_state});
  }
  void put_task(const std::string& task_id, const std::string& task_state,
                const std::optional<std::string>& worktree = std::nullopt,
                const std::optional<std::string>& error = std::nullopt) {
    sql("UPDATE kestravo_tasks SET state = ?2, worktree_id = ?3, error = ?4 WHERE id = ?1",
        {task_id, task_state, worktree, error});
  }

  kestravo::KestravoMission mission(const std::string& id) {
    auto connection = state->db->lock();
    auto found = kestravo::kestravo_mission_get(*connection, id);
    EXPECT_TRUE(found) << id;
    return found ? *found : kestravo::KestravoMission{};
  }
  std::vector<kestravo::KestravoTask> tasks(const std::string& id) {
    auto connection = state->db->lock();
    auto found = kestravo::kestravo_tasks_load(*connection, id);
    EXPECT_TRUE(found) << id;
    return found ? *found : std::vector<kestravo::KestravoTask>{};
  }
  // The log, oldest first, as "kind|detail".
  std::vector<std::string> log(const std::string& id) {
    auto connection = state->db->lock();
    auto events = kestravo::kestravo_events_recent(*connection, id, 500);
    EXPECT_TRUE(events);
    std::vector<std::string> out;
    if (!events) return out;
    for (auto it = events->rbegin(); it != events->rend(); ++it)
      out.push_back(it->kind + "|" + it->detail.value_or("-"));
    return out;
  }
  std::string last_log(const std::string& id) {
    const auto all = log(id);
    return all.empty() ? std::string() : all.back();
  }

 private:
  platform::EventEmitter m_previous;
  std::mutex m_events_lock;
  std::vector<std::string> m_changed;
};

}  // namespace zolt::test
