/*
 * Runs the roster commands by name through a command harness and checks what comes back as JSON.
 * Most tests then look behind the answer: they count rows with raw SQL and compare the audit
 * trail, so a refusal must leave both untouched. Raw SQL also plants the runs and notes that the
 * tests need before a command reads or deletes them. Saving goes through one helper that expects
 * success, while refusals are checked by error kind and message or by a failed call.
 */
#include <gtest/gtest.h>

#include <string>

#include "store/database.h"
#include "support/command_harness.h"

namespace zolt {
namespace {

// GoogleTest builds a new fixture for each test, so ids, row counts and audit rows carry nothing
// over from the test before.
class RosterCommandsTest : public ::testing::Test {
 protected:
  // The save command expects its fields nested under "teammate"; delete and runs take "id" at the
  // top level instead.
  static Json teammate(Json fields) { return Json{{"teammate", std::move(fields)}}; }

  Json save(Json fields) { return harness.ok("roster_save", teammate(std::move(fields))); }

  // A failed or empty query gives -1, which no COUNT(*) can return, so it can't pass for an
  // expected 0. The locked connection is a local, given up on return before the next command runs.
  std::int64_t count(const std::string& sql) {
    auto connection = harness.state->db->lock();
    return connection->query_int64(sql).value_or(-1);
  }

  // The assertion leaves only this helper, not the calling test, so a test carries on after failed
  // SQL.
  void exec(const std::string& sql) {
    auto connection = harness.state->db->lock();
    ASSERT_TRUE(connection->exec_script(sql).has_value()) << sql;
  }

  test::CommandHarness harness;
};

TEST_F(RosterCommandsTest, SaveCreatesWithDefaultsAndAnswersTheStoredTeammate) {
  const Json ann = save({{"name", "  Ann  "}, {"engine", " claude "}});
  EXPECT_EQ(ann["name"], "Ann");
  EXPECT_EQ(ann["engine"], "claude");
  // Optional fields left out of the request are answered as empty strings, not as null.
  for (const char* key : {"role", "brief", "folder", "model"}) EXPECT_EQ(ann[key], "") << key;
  EXPECT_EQ(ann["runCount"], 0);
  EXPECT_TRUE(ann["lastRunMs"].is_null());
  EXPECT_EQ(ann["createdMs"], ann["updatedMs"]);
  EXPECT_EQ(harness.ok("roster_list"), Json::array({ann}));
  EXPECT_EQ(harness.audit_rows(), (std::vector<std::string>{"roster.create|Ann|claude"}));
}

TEST_F(RosterCommandsTest, UpdateKeepsCreationTimeAndAnswersRunsSoFar) {
  const Json ann = save({{"name", "Ann"}, {"engine", "claude"}});
  const std::int64_t id = ann["id"];
  // Both times are moved back to 5 so the checks below can tell them apart: createdMs must still
  // be 5 and updatedMs must have grown.
  exec("UPDATE agent_profiles SET created_ms = 5, updated_ms = 5 WHERE id = " + std::to_string(id));
  exec("INSERT INTO agent_runs (profile_id, engine, cwd, started_ms) VALUES (" + std::to_string(id) +
       ", 'claude', '/w', 77)");
  const Json updated = save({{"id", id},
                             {"name", "Annie"},
                             {"engine", "codex"},
                             {"role", "reviewer"},
                             {"folder", "src\\ui/"},
                             {"model", "gpt-5"}});
  EXPECT_EQ(updated["id"], id);
  EXPECT_EQ(updated["name"], "Annie");
  // The folder is normalised on save: the backslash turns into a slash and the trailing slash
  // goes.
  EXPECT_EQ(updated["folder"], "src/ui");
  EXPECT_EQ(updated["createdMs"], 5);
  EXPECT_GT(updated["updatedMs"].get<std::int64_t>(), 5);
  EXPECT_EQ(updated["runCount"], 1);
  EXPECT_EQ(updated["lastRunMs"], 77);
  // The update row carries the new name and engine, not those it replaced.
  EXPECT_EQ(harness.audit_rows(), (std::vector<std::string>{"roster.create|Ann|claude", "roster.update|Annie|codex"}));
}

TEST_F(RosterCommandsTest, SaveRefusalsChangeNothingAndWriteNoAudit) {
  save({{"name", "Ann"}, {"engine", "claude"}});
  // Ann is the only stored teammate, so "ANN" clashes with her by a comparison that ignores case,
  // and id 999 matches no row.
  const struct {
    Json fields;
    const char* kind;
    std::string message;
  } cases[] = {
      {{{"name", "ANN"}, {"engine", "codex"}}, "AlreadyExists", "already exists: a teammate named ANN already exists"},
      {{{"id", 999}, {"name", "Zed"}, {"engine", "codex"}}, "NotFound", "not found: teammate 999"},
      {{{"name", " "}, {"engine", "codex"}}, "InvalidInput", "invalid input: The name is required"},
      {{{"name", "Zed"}, {"engine", "codex"}, {"folder", "../up"}},
       "InvalidInput",
       "invalid input: the folder must stay inside the workspace: ../up"},
      {{{"name", "Zed"}, {"engine", "gpt"}}, "InvalidInput", "invalid input: unknown engine: gpt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(harness.fails("roster_save", teammate(c.fields), c.kind), c.message) << c.fields.dump();
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM agent_profiles"), 1);
  // The refused "ANN" save asked for codex, so finding claude here shows that it did not overwrite
  // Ann.
  EXPECT_EQ(count("SELECT COUNT(*) FROM agent_profiles WHERE name = 'Ann' AND engine = 'claude'"), 1);
  EXPECT_EQ(harness.audit_rows().size(), 1u);
}

TEST_F(RosterCommandsTest, RenamingOntoAnotherTeammatesNameIsRefused) {
  save({{"name", "Ann"}, {"engine", "claude"}});
  const std::int64_t bob = save({{"name", "Bob"}, {"engine", "claude"}})["id"];
  // Giving Bob's own id does not excuse a clash with a different row.
  EXPECT_EQ(
      harness.fails("roster_save", teammate({{"id", bob}, {"name", "ann"}, {"engine", "claude"}}), "AlreadyExists"),
      "already exists: a teammate named ann already exists");
  // A teammate may change the case of its own name.
  EXPECT_EQ(save({{"id", bob}, {"name", "BOB"}, {"engine", "claude"}})["name"], "BOB");
}

TEST_F(RosterCommandsTest, ArgumentsThatDoNotReadAreRefusedBeforeTheBody) {
  // In order: no name, no engine, a number as name, a null role, and text as id. A role may be
  // left out but not sent as null.
  for (const Json& fields : {Json{{"engine", "claude"}}, Json{{"name", "Ann"}}, Json{{"name", 5}, {"engine", "claude"}},
                             Json{{"name", "Ann"}, {"engine", "claude"}, {"role", nullptr}},
                             Json{{"id", "7"}, {"name", "Ann"}, {"engine", "claude"}}}) {
    const auto answer = harness.call("roster_save", teammate(fields));
    EXPECT_FALSE(answer.ok) << fields.dump();
    EXPECT_TRUE(answer.value.is_string()) << answer.value.dump();
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM agent_profiles"), 0);
}

TEST_F(RosterCommandsTest, DeleteTakesRunsAndNotesAndASecondDeleteIsNotFound) {
  const std::int64_t ann = save({{"name", "Ann"}, {"engine", "claude"}})["id"];
  const std::string id = std::to_string(ann);
  exec("INSERT INTO agent_runs (profile_id, engine, cwd, started_ms) VALUES (" + id + ", 'claude', '/w', 1)");
  // One note belongs to Ann and one to a workspace; only the second may outlive her.
  exec(
      "INSERT INTO memory_entries (scope, scope_id, kind, source, text, created_ms, updated_ms) VALUES "
      "('agent', '" +
      id + "', 'note', 'user', 'x', 1, 1), ('workspace', '/w', 'note', 'user', 'y', 1, 1)");
  EXPECT_TRUE(harness.ok("roster_delete", {{"id", ann}}).is_null());
  EXPECT_EQ(count("SELECT COUNT(*) FROM agent_runs"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM memory_entries"), 1);
  EXPECT_EQ(harness.fails("roster_delete", {{"id", ann}}, "NotFound"), "not found: teammate " + id);
  // A delete is logged with "-" in the engine's place, and the refused second delete adds no row.
  EXPECT_EQ(harness.audit_rows(), (std::vector<std::string>{"roster.create|Ann|claude", "roster.delete|Ann|-"}));
}

TEST_F(RosterCommandsTest, RunsAreLimited) {
  const std::int64_t ann = save({{"name", "Ann"}, {"engine", "claude"}})["id"];
  // Makes 600 runs with start times 1 to 600, more than the largest page of 500.
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
      "INSERT INTO agent_runs (profile_id, engine, cwd, started_ms) SELECT " +
      std::to_string(ann) + ", 'claude', '/w', i FROM n");
  // A missing or null limit means 50, 1000 is cut to 500, and an unknown id gives an empty list
  // rather than an error.
  const struct {
    Json args;
    std::size_t size;
  } cases[] = {
      {{{"id", ann}}, 50},
      {{{"id", ann}, {"limit", nullptr}}, 50},
      {{{"id", ann}, {"limit", 1000}}, 500},
      {{{"id", ann}, {"limit", 3}}, 3},
      {{{"id", ann}, {"limit", 0}}, 0},
      {{{"id", ann + 1}}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(harness.ok("roster_runs", c.args).size(), c.size) << c.args.dump();
  const Json newest = harness.ok("roster_runs", {{"id", ann}, {"limit", 2}});
  EXPECT_EQ(newest[0]["startedMs"], 600);
  EXPECT_EQ(newest[1]["startedMs"], 599);
  EXPECT_TRUE(newest[0]["endedMs"].is_null());
  // A negative limit is refused, not raised to 0.
  EXPECT_FALSE(harness.call("roster_runs", {{"id", ann}, {"limit", -1}}).ok);
}

}  // namespace
}  // namespace zolt
