/*
 * Keeps agent runs as rows of agent_runs: a start inserts a row without an end, and the end fills
 * in the time, exit code and reason. A null ended_ms is what marks a run as open, so the update
 * that closes a run tests it. Reads go through one row reader and can then be turned into JSON.
 */
#include "composer/agent_runs.h"

#include "base/time.h"

namespace zolt::composer {

namespace {

// Reads by position, so the indexes 0 to 8 must follow the column order of the SELECT in
// agent_runs_of_profile; the first column that fails to read ends the whole read with its error.
Result<AgentRun> agent_run_row_read(const store::Statement& stmt) {
  AgentRun run;
  run.id = TRY(stmt.int64(0));
  run.profile_id = TRY(stmt.int64(1));
  run.engine = TRY(stmt.text(2));
  run.cwd = TRY(stmt.text(3));
  run.task = TRY(stmt.optional_text(4));
  run.started_ms = TRY(stmt.int64(5));
  run.ended_ms = TRY(stmt.optional_int64(6));
  run.exit_code = TRY(stmt.optional_int64(7));
  run.end_reason = TRY(stmt.optional_text(8));
  return run;
}

}  // namespace

Json agent_run_to_json(const AgentRun& run) {
  return Json{{"id", run.id},
              {"profileId", run.profile_id},
              {"engine", run.engine},
              {"cwd", run.cwd},
              {"task", optional_json(run.task)},
              {"startedMs", run.started_ms},
              {"endedMs", optional_json(run.ended_ms)},
              {"exitCode", optional_json(run.exit_code)},
              {"endReason", optional_json(run.end_reason)}};
}

Result<std::int64_t> agent_run_start(store::Connection& connection, std::int64_t profile_id, std::string_view engine,
                                     std::string_view cwd, std::optional<std::string_view> task) {
  auto stmt = TRY(connection.prepare(
      "INSERT INTO agent_runs (profile_id, engine, cwd, task, started_ms) VALUES (?1, ?2, ?3, ?4, ?5)"));
  TRY(stmt.bind_all(profile_id, engine, cwd, task, base::now_ms()));
  TRY(stmt.run());
  // The id belongs to the latest insert on this connection, so no other insert may come between
  // the run and this call.
  return connection.last_insert_rowid();
}

Result<void> agent_run_end(store::Connection& connection, std::int64_t run_id, std::optional<int> exit_code,
                           std::string_view reason) {
  // Only open runs are touched, so the first end written wins: a run closed as "app closed" at start-up
  // keeps that reason when a late exit notice arrives.
  auto stmt = TRY(connection.prepare(
      "UPDATE agent_runs SET ended_ms = ?2, exit_code = ?3, end_reason = ?4 WHERE id = ?1 AND ended_ms IS NULL"));
  TRY(stmt.bind_all(run_id, base::now_ms(), exit_code, reason));
  return stmt.run();
}

Result<std::vector<AgentRun>> agent_runs_of_profile(store::Connection& connection, std::int64_t profile_id,
                                                    std::uint32_t limit) {
  auto stmt =
      TRY(connection.prepare("SELECT id, profile_id, engine, cwd, task, started_ms, ended_ms, exit_code, end_reason\n"
                             "FROM agent_runs WHERE profile_id = ?1 ORDER BY started_ms DESC, id DESC LIMIT ?2"));
  // Widening keeps the limit from turning negative, which SQLite would take as no limit:
  // 4294967295 stays positive, and 0 gives an empty list.
  TRY(stmt.bind_all(profile_id, static_cast<std::int64_t>(limit)));
  std::vector<AgentRun> runs;
  while (TRY(stmt.step())) runs.push_back(TRY(agent_run_row_read(stmt)));
  return runs;
}

}  // namespace zolt::composer
