/*
 * Checks the schema that a new database has after all migrations: its tables and indexes, the
 * values its constraints refuse, its defaults and its foreign keys. Each test opens its own file
 * through db_open and then works with plain SQL. The expectations are written out in full, so a
 * migration that adds a table or an index has to extend the lists here.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "db_helpers.h"
#include "store/db_open.h"
#include "support/temp_dir.h"

namespace zolt::store {
namespace {

using test::query;

// dir comes before db among the members, so the folder is there for db_open and is removed after
// the connection has closed.
class SchemaTest : public ::testing::Test {
 protected:
  SchemaTest() : db(db_open(dir / "zolt.db").value()) {}

  std::set<std::string> names(const std::string& type) {
    // Leaves out the names SQLite gives its own objects, such as the indexes it makes for UNIQUE
    // constraints.
    auto stmt = db.prepare("SELECT name FROM sqlite_master WHERE type = ?1 AND name NOT LIKE 'sqlite_%'").value();
    EXPECT_TRUE(stmt.bind(1, type).has_value());
    std::set<std::string> out;
    while (stmt.step().value()) out.insert(stmt.text(0).value());
    return out;
  }

  // False stands for any failure, a typing error in the SQL included, so a refused row says most
  // next to a similar one that is accepted.
  bool runs(const std::string& sql) { return db.exec_script(sql).has_value(); }

  test::TempDir dir;
  Connection db;
};

TEST_F(SchemaTest, HoldsEveryTableAndNamedIndex) {
  EXPECT_EQ(names("table"), (std::set<std::string>{
                                "recent_projects", "settings", "workspace_sessions", "audit_log", "agent_profiles",
                                "agent_runs", "composer_messages", "composer_targets", "bookmarks", "workspace_trust",
                                "worktrees", "worktree_missions", "mcp_servers", "tool_rules", "kestravo_missions",
                                "kestravo_tasks", "kestravo_edges", "kestravo_events", "memory_entries"}));
  EXPECT_EQ(names("index"),
            (std::set<std::string>{
                "audit_log_ts", "agent_runs_profile", "composer_messages_target", "bookmarks_created",
                "worktrees_by_mission", "worktrees_by_repo", "kestravo_missions_by_repo", "kestravo_tasks_by_mission",
                "kestravo_edges_by_mission", "kestravo_events_by_mission", "memory_entries_by_scope"}));
  // SQLite makes this table when some table uses AUTOINCREMENT. names() filters it out, so it is
  // looked up directly.
  EXPECT_EQ(query(db, "SELECT count(*) FROM sqlite_master WHERE name = 'sqlite_sequence'"), 1);
}

TEST_F(SchemaTest, ChecksRefuseUnknownValues) {
  const std::string server = "INSERT INTO mcp_servers (id, name, transport, created_ms, updated_ms) VALUES ";
  EXPECT_FALSE(runs(server + "('a', 'a', 'sse', 1, 1)"));
  EXPECT_TRUE(runs(server + "('b', 'b', 'http', 1, 1)"));
  EXPECT_FALSE(runs("INSERT INTO tool_rules VALUES ('x', 'maybe', 1)"));
  const std::string memory =
      "INSERT INTO memory_entries (scope, scope_id, kind, source, text, created_ms, updated_ms) ";
  EXPECT_FALSE(runs(memory + "VALUES ('global', 'x', 'note', 'user', 't', 1, 1)"));
  EXPECT_FALSE(runs(memory + "VALUES ('workspace', 'x', 'fact', 'user', 't', 1, 1)"));
  // Differs from the first refused row only in the scope and from the second only in the kind,
  // which ties each refusal to that value.
  EXPECT_TRUE(runs(memory + "VALUES ('workspace', 'x', 'note', 'user', 't', 1, 1)"));
}

TEST_F(SchemaTest, DefaultsApply) {
  ASSERT_TRUE(
      runs("INSERT INTO mcp_servers (id, name, transport, created_ms, updated_ms) VALUES ('s', 's', 'stdio', 1, 1);"
           "INSERT INTO composer_messages (target, text, position, state, created_ms, updated_ms) "
           "VALUES ('p', 't', 0, 'pending', 1, 1)"));
  // The expression gives 1 only when all three defaults hold.
  EXPECT_EQ(query(db, "SELECT args = '[]' AND enabled = 1 AND timeout_ms = 60000 FROM mcp_servers"), 1);
  EXPECT_EQ(query(db, "SELECT interrupt + attempts FROM composer_messages"), 0);
}

TEST_F(SchemaTest, RosterNamesIgnoreCaseAndRunsFollowTheirTeammate) {
  const std::string profile = "INSERT INTO agent_profiles (name, engine, created_ms, updated_ms) VALUES ";
  ASSERT_TRUE(runs(profile + "('Reviewer', 'claude', 1, 1)"));
  // The engine is different, so the clash can only come from the name, compared without regard to
  // case.
  EXPECT_FALSE(runs(profile + "('reviewer', 'codex', 1, 1)"));
  const std::string run = "INSERT INTO agent_runs (profile_id, engine, cwd, started_ms) VALUES ";
  // No profile 99 exists. The refusal depends on foreign keys being switched on, which db_open
  // does for its connection.
  EXPECT_FALSE(runs(run + "(99, 'claude', '/', 1)"));
  ASSERT_TRUE(runs(run + "(1, 'claude', '/', 1)"));
  // Deleting the profile has to take its run along instead of being refused or leaving the run
  // behind.
  ASSERT_TRUE(runs("DELETE FROM agent_profiles WHERE id = 1"));
  EXPECT_EQ(query(db, "SELECT count(*) FROM agent_runs"), 0);
}

}  // namespace
}  // namespace zolt::store
