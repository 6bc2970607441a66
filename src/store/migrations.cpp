/*
 * Holds the SQL that builds the schema step by step, as one script per version in a table ordered
 * by version number. db_open picks the scripts above the file's user_version, runs each in its own
 * transaction and stamps the number itself, so the scripts contain neither BEGIN or COMMIT nor a
 * version change. Later scripts build on tables made by earlier ones, so the order is part of the
 * schema.
 */
#include "store/migrations.h"

namespace zolt::store {

namespace {

// A setting is identified by scope and key together, so the same key can hold a different value in
// each scope. AUTOINCREMENT keeps audit_log from reusing the id of a deleted row.
constexpr std::string_view kInit = R"sql(
-- Core application state: recent projects, settings, workspace sessions and the audit log.
-- Undo: restore the backup taken before it (first migration).
CREATE TABLE recent_projects (
  path TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  last_opened_ms INTEGER NOT NULL,
  pinned INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE settings (
  scope TEXT NOT NULL,
  key TEXT NOT NULL,
  value TEXT NOT NULL,
  updated_ms INTEGER NOT NULL,
  PRIMARY KEY (scope, key)
);
CREATE TABLE workspace_sessions (
  path TEXT PRIMARY KEY,
  state TEXT NOT NULL,
  updated_ms INTEGER NOT NULL
);
CREATE TABLE audit_log (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  ts_ms INTEGER NOT NULL,
  actor TEXT NOT NULL,
  action TEXT NOT NULL,
  target TEXT,
  detail TEXT
);
CREATE INDEX audit_log_ts ON audit_log (ts_ms);
)sql";

// Names compare without ASCII case, so "Ada" and "ada" cannot both exist. Deleting a profile
// deletes its runs, but only on a connection with foreign_keys on, which configure sets. The index
// lists one profile's runs by start time.
constexpr std::string_view kRoster = R"sql(
-- Agent roster (named teammates) and their launch history.
-- Undo: DROP TABLE agent_runs; DROP TABLE agent_profiles; PRAGMA user_version = 1.
CREATE TABLE agent_profiles (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL UNIQUE COLLATE NOCASE,
  role TEXT NOT NULL DEFAULT '',
  engine TEXT NOT NULL,
  brief TEXT NOT NULL DEFAULT '',
  folder TEXT NOT NULL DEFAULT '',
  model TEXT NOT NULL DEFAULT '',
  created_ms INTEGER NOT NULL,
  updated_ms INTEGER NOT NULL
);
CREATE TABLE agent_runs (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  profile_id INTEGER NOT NULL REFERENCES agent_profiles (id) ON DELETE CASCADE,
  engine TEXT NOT NULL,
  cwd TEXT NOT NULL,
  task TEXT,
  started_ms INTEGER NOT NULL,
  ended_ms INTEGER,
  exit_code INTEGER,
  end_reason TEXT
);
CREATE INDEX agent_runs_profile ON agent_runs (profile_id, started_ms);
)sql";

// The index covers target, state and position in that order, so the messages of one target in one
// state can be read in queue order without a sort. Positions are not unique in the schema; keeping
// them distinct is up to the writer.
constexpr std::string_view kComposer = R"sql(
-- Composer message queue per pane and the per-pane pause switch.
-- Undo: DROP TABLE composer_targets; DROP TABLE composer_messages; PRAGMA user_version = 2.
CREATE TABLE composer_messages (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  target TEXT NOT NULL,
  text TEXT NOT NULL,
  position INTEGER NOT NULL,
  state TEXT NOT NULL,
  interrupt INTEGER NOT NULL DEFAULT 0,
  created_ms INTEGER NOT NULL,
  updated_ms INTEGER NOT NULL,
  sent_ms INTEGER,
  session_id INTEGER,
  engine TEXT
);
CREATE INDEX composer_messages_target ON composer_messages (target, state, position);
CREATE TABLE composer_targets (
  target TEXT PRIMARY KEY,
  paused INTEGER NOT NULL DEFAULT 0,
  updated_ms INTEGER NOT NULL
);
)sql";

// session_id is a plain number with no foreign key, so a bookmark does not depend on any other
// row. The index serves listing by creation time.
constexpr std::string_view kBookmarks = R"sql(
-- Bookmarks: saved agent output, messages and notes.
-- Undo: DROP TABLE bookmarks; PRAGMA user_version = 3.
CREATE TABLE bookmarks (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  label TEXT NOT NULL,
  kind TEXT NOT NULL,
  content TEXT NOT NULL,
  source TEXT,
  engine TEXT,
  session_id INTEGER,
  workspace TEXT,
  created_ms INTEGER NOT NULL
);
CREATE INDEX bookmarks_created ON bookmarks (created_ms);
)sql";

// The path is the key, so a new decision about a folder has to replace its row. A folder without a
// row has no recorded decision, which differs from a stored 0.
constexpr std::string_view kWorkspaceTrust = R"sql(
-- Workspace trust (Restricted Mode): one row per folder the user decided about.
-- Undo: DROP TABLE workspace_trust; PRAGMA user_version = 4.
CREATE TABLE workspace_trust (
  path TEXT PRIMARY KEY,
  trusted INTEGER NOT NULL,
  updated_ms INTEGER NOT NULL
);
)sql";

// Changes the table made by kComposer, so it must run after it. Editing kComposer instead would
// not reach files already past version 3. SQLite accepts a new NOT NULL column only with a
// non-null default; existing messages read as 0 attempts, with NULL for the error and time.
constexpr std::string_view kComposerDelivery = R"sql(
-- Composer delivery outcomes: attempts, the last error and the time of the last attempt.
-- Undo: set messages in state 'delivering' or 'failed' to 'cancelled', drop the three columns,
-- PRAGMA user_version = 5.
ALTER TABLE composer_messages ADD COLUMN attempts INTEGER NOT NULL DEFAULT 0;
ALTER TABLE composer_messages ADD COLUMN last_error TEXT;
ALTER TABLE composer_messages ADD COLUMN last_attempt_ms INTEGER;
)sql";

// mission_id must be filled but has no REFERENCES clause. The database therefore accepts a
// worktree before its mission row exists, and deleting a mission leaves its worktrees rows in
// place.
constexpr std::string_view kWorktrees = R"sql(
-- Git worktrees made for isolated agents and the missions they belong to.
-- Undo: DROP TABLE worktrees; DROP TABLE worktree_missions; PRAGMA user_version = 6
-- (the worktrees stay on disk and in git's own list).
CREATE TABLE worktrees (
  id TEXT PRIMARY KEY,
  repo_root TEXT NOT NULL,
  path TEXT NOT NULL,
  branch TEXT NOT NULL,
  base_commit TEXT NOT NULL,
  owner TEXT NOT NULL,
  session_id INTEGER,
  mission_id TEXT NOT NULL,
  state TEXT NOT NULL,
  snapshot_commit TEXT,
  created_ms INTEGER NOT NULL,
  updated_ms INTEGER NOT NULL
);
CREATE INDEX worktrees_by_mission ON worktrees (mission_id);
CREATE INDEX worktrees_by_repo ON worktrees (repo_root);
CREATE TABLE worktree_missions (
  id TEXT PRIMARY KEY,
  repo_root TEXT NOT NULL,
  base_commit TEXT NOT NULL,
  base_branch TEXT,
  objective TEXT,
  review_branch TEXT NOT NULL,
  review_path TEXT,
  review_commit TEXT,
  created_ms INTEGER NOT NULL,
  updated_ms INTEGER NOT NULL
);
)sql";

// The CHECK lists are case-sensitive, so 'Allow' is rejected. SQLite cannot alter a CHECK in
// place, so a new transport or decision needs a migration that rebuilds the table. The pattern is
// the key, so one pattern holds one decision.
constexpr std::string_view kTools = R"sql(
-- MCP servers the user added and the permission rules for tool calls.
-- Undo: DROP TABLE tool_rules; DROP TABLE mcp_servers; PRAGMA user_version = 7.
CREATE TABLE mcp_servers (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  transport TEXT NOT NULL CHECK (transport IN ('stdio', 'http')),
  command TEXT,
  args TEXT NOT NULL DEFAULT '[]',
  cwd TEXT,
  url TEXT,
  env_names TEXT NOT NULL DEFAULT '[]',
  header_names TEXT NOT NULL DEFAULT '[]',
  enabled INTEGER NOT NULL DEFAULT 1,
  timeout_ms INTEGER NOT NULL DEFAULT 60000,
  created_ms INTEGER NOT NULL,
  updated_ms INTEGER NOT NULL
);
CREATE TABLE tool_rules (
  pattern TEXT PRIMARY KEY,
  decision TEXT NOT NULL CHECK (decision IN ('allow', 'ask', 'deny')),
  created_ms INTEGER NOT NULL
);
)sql";

// A task key is unique within its mission, so two missions may both have a key "build". The
// primary key of kestravo_edges rejects a repeated edge. No foreign keys link the four tables, so
// removing a mission means deleting from each of them. Events indexed by mission and id read back
// in insertion order.
constexpr std::string_view kKestravo = R"sql(
-- KESTRAVO missions: objectives split into tasks with dependencies, and their event log.
-- Undo: DROP TABLE kestravo_events; DROP TABLE kestravo_edges; DROP TABLE kestravo_tasks;
-- DROP TABLE kestravo_missions; PRAGMA user_version = 8.
CREATE TABLE kestravo_missions (
  id TEXT PRIMARY KEY,
  repo_root TEXT NOT NULL,
  folder TEXT NOT NULL,
  objective TEXT NOT NULL,
  state TEXT NOT NULL,
  planner TEXT NOT NULL,
  worker TEXT NOT NULL,
  mode TEXT,
  max_parallel INTEGER NOT NULL,
  max_rounds INTEGER NOT NULL,
  verify_command TEXT,
  verify_timeout_secs INTEGER NOT NULL,
  allow_uncommitted INTEGER NOT NULL,
  worktree_mission TEXT,
  planner_conversation TEXT,
  report TEXT,
  error TEXT,
  created_ms INTEGER NOT NULL,
  updated_ms INTEGER NOT NULL
);
CREATE INDEX kestravo_missions_by_repo ON kestravo_missions (repo_root);
CREATE TABLE kestravo_tasks (
  id TEXT PRIMARY KEY,
  mission_id TEXT NOT NULL,
  key TEXT NOT NULL,
  position INTEGER NOT NULL,
  title TEXT NOT NULL,
  detail TEXT NOT NULL,
  scope TEXT NOT NULL,
  engine TEXT NOT NULL,
  state TEXT NOT NULL,
  rounds INTEGER NOT NULL,
  worktree_id TEXT,
  conversation_id TEXT,
  summary TEXT,
  verification TEXT,
  error TEXT,
  started_ms INTEGER,
  finished_ms INTEGER,
  updated_ms INTEGER NOT NULL,
  UNIQUE (mission_id, key)
);
CREATE INDEX kestravo_tasks_by_mission ON kestravo_tasks (mission_id, position);
CREATE TABLE kestravo_edges (
  mission_id TEXT NOT NULL,
  from_task TEXT NOT NULL,
  to_task TEXT NOT NULL,
  PRIMARY KEY (from_task, to_task)
);
CREATE INDEX kestravo_edges_by_mission ON kestravo_edges (mission_id);
CREATE TABLE kestravo_events (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  mission_id TEXT NOT NULL,
  task_id TEXT,
  at_ms INTEGER NOT NULL,
  kind TEXT NOT NULL,
  detail TEXT
);
CREATE INDEX kestravo_events_by_mission ON kestravo_events (mission_id, id);
)sql";

// The index stores scope_id with NOCASE while the column compares by exact bytes, so a query must
// write COLLATE NOCASE on scope_id to use that part of the index.
constexpr std::string_view kMemory = R"sql(
-- Memory entries handed to the agents the program starts, kept apart by where they apply.
-- Undo: DROP TABLE memory_entries; PRAGMA user_version = 9.
CREATE TABLE memory_entries (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  scope TEXT NOT NULL CHECK (scope IN ('workspace', 'agent', 'mission')),
  scope_id TEXT NOT NULL,
  kind TEXT NOT NULL CHECK (kind IN ('verified', 'note', 'guess')),
  source TEXT NOT NULL,
  text TEXT NOT NULL,
  disabled INTEGER NOT NULL DEFAULT 0,
  created_ms INTEGER NOT NULL,
  updated_ms INTEGER NOT NULL
);
CREATE INDEX memory_entries_by_scope ON memory_entries (scope, scope_id COLLATE NOCASE, id);
)sql";

}  // namespace

// Position is the version: db_open runs entry number - 1 to reach version number, and uses the
// name only in its failure text. Add new entries at the end and raise the array size and
// kSchemaVersion together. Inserting or reordering entries would make existing files skip one
// script or run another twice.
const std::array<Migration, 10> kMigrations = {{
    {"0001_init", kInit},
    {"0002_roster", kRoster},
    {"0003_composer", kComposer},
    {"0004_bookmarks", kBookmarks},
    {"0005_workspace_trust", kWorkspaceTrust},
    {"0006_composer_delivery", kComposerDelivery},
    {"0007_worktrees", kWorktrees},
    {"0008_tools", kTools},
    {"0009_kestravo", kKestravo},
    {"0010_memory", kMemory},
}};

}  // namespace zolt::store
