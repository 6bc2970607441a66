// Rows of the planner tables into records: columns by their place in the table order, states, mode and
// JSON columns converted; any column that does not read makes the whole row unreadable.
#include <fmt/format.h>
#include <sqlite3.h>

#include "kestravo/record_json.h"
#include "kestravo/store.h"

namespace zolt::kestravo {

namespace {

// The Db error of a column whose value is not what the record needs.
AppError conversion_error(std::string_view column, std::string_view reason) {
  // The column is named in the text because the error carries no other mark of which column broke.
  return AppError::db(DbError{SQLITE_MISMATCH, fmt::format("could not read column {}: {}", column, reason)});
}

// For converters whose error is plain text; the overload is picked by the error type of the
// argument.
template <typename T>
Result<T> convert(std::string_view column, std::expected<T, std::string> value) {
  if (!value) return std::unexpected(conversion_error(column, value.error()));
  return std::move(*value);
}

// For converters that answer an AppError. Only its message is kept: the Internal error of an
// unknown state text leaves here as a Db error that names the column.
template <typename T>
Result<T> convert(std::string_view column, Result<T> value) {
  if (!value) return std::unexpected(conversion_error(column, app_error_message(value.error())));
  return std::move(*value);
}

// Integers are stored by this store only; they are narrowed without a range check.
template <typename T>
Result<T> integer(const store::Statement& row, int column) {
  // Mirrors the cast made on writing, so a value that went in as uint32_t or uint64_t comes back
  // the same.
  return static_cast<T>(TRY(row.int64(column)));
}

// Keeps NULL apart from 0: a task without a start time must not read as one started at time 0.
template <typename T>
Result<std::optional<T>> optional_integer(const store::Statement& row, int column) {
  const auto value = TRY(row.optional_int64(column));
  if (!value) return std::optional<T>();
  return std::optional<T>(static_cast<T>(*value));
}

}  // namespace

// The row must come from a SELECT of kMissionColumns, since columns are found by place alone. The
// first column that fails ends the reading, so the error names that one even if later columns are
// broken too.
Result<KestravoMission> kestravo_mission_from_row(const store::Statement& row) {
  KestravoMission m;
  m.id = TRY(row.text(0));
  m.repoRoot = TRY(row.text(1));
  m.folder = TRY(row.text(2));
  m.objective = TRY(row.text(3));
  const std::string state = TRY(row.text(4));
  m.state = TRY(convert("state", mission_state_from_text(state)));
  m.planner = TRY(row.text(5));
  m.worker = TRY(row.text(6));
  const auto mode = TRY(row.optional_text(7));
  // The view points into `mode`, which therefore has to outlive the call. A NULL column gives no
  // mode, while an unknown text fails the row.
  m.mode = TRY(convert("mode", agent_mode_from_text(mode ? std::optional<std::string_view>(*mode) : std::nullopt)));
  m.maxParallel = TRY(integer<std::uint32_t>(row, 8));
  m.maxRounds = TRY(integer<std::uint32_t>(row, 9));
  m.verifyCommand = TRY(row.optional_text(10));
  m.verifyTimeoutSecs = TRY(integer<std::uint64_t>(row, 11));
  // The insert writes 1 or 0; any value other than 0 reads as true.
  m.allowUncommitted = TRY(row.int64(12)) != 0;
  m.worktreeMission = TRY(row.optional_text(13));
  m.plannerConversation = TRY(row.optional_text(14));
  const auto report = TRY(row.optional_text(15));
  // A NULL column leaves the report unset and is no error, but a stored text that does not parse
  // makes the whole mission unreadable.
  if (report) m.report = TRY(convert("report", report_from_json(*report)));
  m.error = TRY(row.optional_text(16));
  m.createdMs = TRY(integer<std::uint64_t>(row, 17));
  m.updatedMs = TRY(integer<std::uint64_t>(row, 18));
  return m;
}

// Expects the eighteen columns of kTaskColumns, in the order in which the insert of
// kestravo_plan_replace fills them.
Result<KestravoTask> kestravo_task_from_row(const store::Statement& row) {
  KestravoTask t;
  t.id = TRY(row.text(0));
  t.missionId = TRY(row.text(1));
  t.key = TRY(row.text(2));
  t.position = TRY(integer<std::uint32_t>(row, 3));
  t.title = TRY(row.text(4));
  t.detail = TRY(row.text(5));
  const std::string scope = TRY(row.text(6));
  t.scope = TRY(convert("scope", scope_from_json_text(scope)));
  t.engine = TRY(row.text(7));
  const std::string state = TRY(row.text(8));
  t.state = TRY(convert("state", task_state_from_text(state)));
  t.rounds = TRY(integer<std::uint32_t>(row, 9));
  t.worktreeId = TRY(row.optional_text(10));
  t.conversationId = TRY(row.optional_text(11));
  t.summary = TRY(row.optional_text(12));
  const auto verification = TRY(row.optional_text(13));
  if (verification) t.verification = TRY(convert("verification", verification_from_json(*verification)));
  t.error = TRY(row.optional_text(14));
  // Both times are NULL in a newly planned task and are set by the state changes, so each is read
  // as optional.
  t.startedMs = TRY(optional_integer<std::uint64_t>(row, 15));
  t.finishedMs = TRY(optional_integer<std::uint64_t>(row, 16));
  t.updatedMs = TRY(integer<std::uint64_t>(row, 17));
  return t;
}

Result<KestravoEvent> kestravo_event_from_row(const store::Statement& row) {
  KestravoEvent e;
  e.id = TRY(row.int64(0));
  e.missionId = TRY(row.text(1));
  e.taskId = TRY(row.optional_text(2));
  e.atMs = TRY(integer<std::uint64_t>(row, 3));
  // The kind is taken as plain text and checked against no list, so a new kind of entry needs no
  // change here.
  e.kind = TRY(row.text(4));
  e.detail = TRY(row.optional_text(5));
  return e;
}

}  // namespace zolt::kestravo
