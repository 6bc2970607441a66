// The mission rows and the mission log.
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <set>
#include <utility>

#include "base/time.h"
#include "kestravo/detail/columns.h"
#include "kestravo/detail/savepoint.h"
#include "kestravo/record_json.h"
#include "kestravo/store.h"

namespace zolt::kestravo {

namespace {

// Reads and writes mission rows and their log through statements prepared on the caller's
// connection. List queries go through read_missions, which turns each row into a record or sets it
// aside as unreadable, so one bad row costs one mission and not the list; the read by id answers
// the error instead. A state change reads the row first to check the change against the transition
// table, while the single-field setters go through update_one and read nothing. The faults already
// printed are kept for the life of the process, across all calls.
std::int64_t now() {
  return base::now_ms_clamped();
}

// A broken row is printed once per process and message: the runner lists missions every pass, and a
// lasting fault must not fill standard error.
void report_unreadable(const UnreadableMission& row) {
  // The set is shared by the whole process, while the lock a caller holds covers its own
  // connection, so the set needs a mutex of its own.
  static std::mutex lock;
  static std::set<std::pair<std::string, std::string>> reported;
  std::string message = app_error_message(row.error);
  const std::lock_guard guard(lock);
  // The key is id and message together: a row whose fault changes is printed again, while two rows
  // without a readable id and with the same message are printed once.
  if (!reported.emplace(row.id, message).second) return;
  std::fprintf(stderr, "KESTRAVO: mission %s cannot be read and is skipped: %s\n",
               row.id.empty() ? "(no id)" : row.id.c_str(), message.c_str());
}

// Reads every row of a mission query; rows that do not read are skipped and reported.
Result<std::vector<KestravoMission>> read_missions(store::Statement& select,
                                                   std::vector<UnreadableMission>* unreadable) {
  std::vector<KestravoMission> missions;
  // Only a row that does not convert is skipped; a step that fails ends the whole read with its
  // error.
  while (TRY(select.step())) {
    auto mission = kestravo_mission_from_row(select);
    if (mission) {
      missions.push_back(std::move(*mission));
      continue;
    }
    // Column 0 is the id. It is read again by itself because the conversion may have stopped at a
    // later column, and the id is then still good for the report.
    UnreadableMission row{select.text(0).value_or(""), std::move(mission).error()};
    report_unreadable(row);
    // The move comes last because report_unreadable still needs the id and the error.
    if (unreadable) unreadable->push_back(std::move(row));
  }
  return missions;
}

// The statement has to use ?1 for the id, ?2 for the value and ?3 for the time, since bind_all
// fills the places in argument order.
Result<void> update_one(store::Connection& db, std::string_view sql, std::string_view id,
                        const std::optional<std::string>& value) {
  auto update = TRY(db.prepare(sql));
  TRY(update.bind_all(id, value, now()));
  return update.run();
}

}  // namespace

Result<KestravoMission> kestravo_mission_get(store::Connection& db, std::string_view id) {
  auto select = TRY(db.prepare(fmt::format("SELECT {} FROM kestravo_missions WHERE id = ?1", detail::kMissionColumns)));
  TRY(select.bind(1, id));
  if (!TRY(select.step())) {
    return std::unexpected(AppError::not_found(fmt::format("there is no KESTRAVO mission {}", id)));
  }
  return kestravo_mission_from_row(select);
}

Result<std::vector<KestravoMission>> kestravo_missions_load(store::Connection& db,
                                                            const std::vector<MissionState>& states,
                                                            std::vector<UnreadableMission>* unreadable) {
  auto select =
      TRY(db.prepare(fmt::format("SELECT {} FROM kestravo_missions ORDER BY created_ms, id", detail::kMissionColumns)));
  auto missions = TRY(read_missions(select, unreadable));
  // The states are filtered after reading, not in the SQL, so `unreadable` receives broken rows
  // whatever their state, even those whose state text is unknown. With no states asked for, the
  // answer is empty but broken rows are still reported. The order of the query is kept.
  std::erase_if(missions, [&](const KestravoMission& mission) {
    return std::find(states.begin(), states.end(), mission.state) == states.end();
  });
  return missions;
}

Result<std::vector<KestravoMission>> kestravo_missions_of_folder(store::Connection& db, std::string_view folder,
                                                                 std::vector<UnreadableMission>* unreadable) {
  // Byte for byte: two folders that differ in letter case are different folders on Linux.
  auto select = TRY(db.prepare(fmt::format(
      "SELECT {} FROM kestravo_missions WHERE folder = ?1 ORDER BY created_ms DESC, id", detail::kMissionColumns)));
  TRY(select.bind(1, folder));
  return read_missions(select, unreadable);
}

// The placeholders, the bound values and the indexes in kestravo_mission_from_row all follow
// kMissionColumns, with the reader counting from 0: the mode is ?8 here and column 7 there. A new
// column has to be added in all of these places at once. The state is written as given, without a
// look at the transition table.
Result<void> kestravo_mission_insert(store::Connection& db, const KestravoMission& m) {
  auto insert = TRY(db.prepare(fmt::format(
      "INSERT INTO kestravo_missions ({}) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, "
      "?16, ?17, ?18, ?19)",
      detail::kMissionColumns)));
  const std::optional<std::string> report = m.report ? std::optional(compact(report_to_json(*m.report))) : std::nullopt;
  TRY(insert.bind_all(m.id, m.repoRoot, m.folder, m.objective, mission_state_text(m.state), m.planner, m.worker,
                      worker_mode_text(m.mode), static_cast<std::int64_t>(m.maxParallel),
                      static_cast<std::int64_t>(m.maxRounds), m.verifyCommand,
                      static_cast<std::int64_t>(m.verifyTimeoutSecs), std::int64_t{m.allowUncommitted ? 1 : 0},
                      m.worktreeMission, m.plannerConversation, report, m.error, static_cast<std::int64_t>(m.createdMs),
                      static_cast<std::int64_t>(m.updatedMs)));
  return insert.run();
}

Result<MissionState> kestravo_mission_set_state(store::Connection& db, std::string_view id, MissionState state,
                                                const std::optional<std::string>& error) {
  // The whole row has to convert, so a mission with any unreadable column cannot change state
  // through here.
  const KestravoMission mission = TRY(kestravo_mission_get(db, id));
  if (!mission_can_become(mission.state, state)) {
    return std::unexpected(mission_transition_error(mission.state, state));
  }
  auto update = TRY(db.prepare("UPDATE kestravo_missions SET state = ?2, error = ?3, updated_ms = ?4 WHERE id = ?1"));
  TRY(update.bind_all(id, mission_state_text(state), error, now()));
  TRY(update.run());
  // The record was read before the update, so this is still the old state.
  return mission.state;
}

Result<void> kestravo_mission_set_report(store::Connection& db, std::string_view id,
                                         const std::optional<Report>& report) {
  const std::optional<std::string> text = report ? std::optional(compact(report_to_json(*report))) : std::nullopt;
  return update_one(db, "UPDATE kestravo_missions SET report = ?2, updated_ms = ?3 WHERE id = ?1", id, text);
}

Result<void> kestravo_mission_set_worktree_mission(store::Connection& db, std::string_view id,
                                                   std::string_view worktree_mission) {
  // update_one takes an optional string, and a string_view does not turn into one implicitly,
  // hence the explicit copy.
  return update_one(db, "UPDATE kestravo_missions SET worktree_mission = ?2, updated_ms = ?3 WHERE id = ?1", id,
                    std::string(worktree_mission));
}

Result<void> kestravo_mission_set_planner_conversation(store::Connection& db, std::string_view id,
                                                       const std::optional<std::string>& conversation) {
  return update_one(db, "UPDATE kestravo_missions SET planner_conversation = ?2, updated_ms = ?3 WHERE id = ?1", id,
                    conversation);
}

Result<std::int64_t> kestravo_event_add(store::Connection& db, std::string_view mission_id,
                                        const std::optional<std::string>& task_id, std::string_view kind,
                                        const std::optional<std::string>& detail) {
  auto insert = TRY(
      db.prepare("INSERT INTO kestravo_events (mission_id, task_id, at_ms, kind, detail) VALUES (?1, ?2, ?3, ?4, ?5)"));
  TRY(insert.bind_all(mission_id, task_id, now(), kind, detail));
  TRY(insert.run());
  // Read right after the insert, before another insert on this connection can replace it.
  const std::int64_t id = db.last_insert_rowid();
  // Keeps the newest 500: the inner query picks the 501st newest id, or nothing while there are fewer.
  auto trim = TRY(db.prepare(
      "DELETE FROM kestravo_events WHERE mission_id = ?1 AND id <= (SELECT id FROM kestravo_events WHERE mission_id "
      "= ?1 ORDER BY id DESC LIMIT 1 OFFSET ?2)"));
  // With entries 1 to 501 of one mission, the offset of 500 skips 501 down to 2 and picks 1, so
  // only entry 1 goes. With 500 or fewer the inner query gives NULL, and the comparison then
  // matches no row. The outer mission test keeps older entries of other missions, whose ids may be
  // lower too.
  TRY(trim.bind_all(mission_id, kMaxMissionEvents));
  TRY(trim.run());
  return id;
}

Result<std::vector<KestravoEvent>> kestravo_events_recent(store::Connection& db, std::string_view mission_id,
                                                          std::uint32_t count) {
  auto select = TRY(db.prepare(fmt::format(
      "SELECT {} FROM kestravo_events WHERE mission_id = ?1 ORDER BY id DESC LIMIT ?2", detail::kEventColumns)));
  TRY(select.bind_all(mission_id, static_cast<std::int64_t>(count)));
  // Unlike the mission lists, one entry that does not read fails the whole call.
  std::vector<KestravoEvent> events;
  while (TRY(select.step())) events.push_back(TRY(kestravo_event_from_row(select)));
  return events;
}

Result<void> kestravo_mission_delete(store::Connection& db, std::string_view mission_id) {
  // An error in any of the deletes returns before the commit, so none of them stays. The mission's
  // state is not looked at here.
  auto savepoint = TRY(detail::Savepoint::begin(db));
  for (const char* sql :
       {"DELETE FROM kestravo_events WHERE mission_id = ?1", "DELETE FROM kestravo_edges WHERE mission_id = ?1",
        "DELETE FROM kestravo_tasks WHERE mission_id = ?1", "DELETE FROM kestravo_missions WHERE id = ?1",
        "DELETE FROM memory_entries WHERE scope = 'mission' AND scope_id = ?1"}) {
    auto statement = TRY(db.prepare(sql));
    TRY(statement.bind(1, mission_id));
    TRY(statement.run());
  }
  return savepoint.commit();
}

}  // namespace zolt::kestravo
