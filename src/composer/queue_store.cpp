/*
 * Keeps the message queues of all targets, and whether each target is paused, in two database
 * tables. A message starts as pending, becomes delivering when composer_claim_head takes it, and
 * then ends as sent or failed or goes back to pending through composer_release;
 * composer_record_direct starts at delivering instead. The state changes name the state they start
 * from in their WHERE clause, so a row that has moved on is not overwritten. Because changes() and
 * last_insert_rowid() belong to the connection, a caller must keep it to itself for the length of
 * a call.
 */
#include "composer/queue_store.h"

#include <algorithm>
#include <limits>

#include "base/code_points.h"
#include "base/replace_all.h"
#include "base/time.h"

namespace zolt::composer {

namespace {

std::int64_t now() {
  return base::now_ms_clamped();
}

// `rest` becomes part of the SQL text, so it holds only fixed clauses; values go in through the
// numbered parameters.
std::string select_messages(std::string_view rest) {
  std::string sql = "SELECT ";
  sql += kMessageColumns;
  sql += " FROM composer_messages ";
  sql += rest;
  return sql;
}

AppError column_error(std::string_view what) {
  return AppError::db(DbError{0, std::string(what)});
}

// The range is checked before the cast because the cast would wrap: 4294967296 would become 0 and
// -1 would become 4294967295, both looking like real values.
Result<std::uint32_t> read_u32(const store::Statement& row, int column, std::string_view name) {
  const std::int64_t value = TRY(row.int64(column));
  if (value < 0 || value > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(column_error(std::string(name) + " out of range"));
  }
  return static_cast<std::uint32_t>(value);
}

Result<std::vector<std::int64_t>> pending_ids(store::Connection& connection, std::string_view target) {
  std::vector<std::int64_t> ids;
  for (const auto& message : TRY(composer_pending_list(connection, target))) ids.push_back(message.id);
  return ids;
}

// `ids` with `id` taken out and put back at `index`, clamped to the end.
std::vector<std::int64_t> reordered(std::vector<std::int64_t> ids, std::int64_t id, std::uint64_t index) {
  // The index counts places with the id already taken out: moving 5 in 5, 6, 7 to index 1 gives 6,
  // 5, 7, and index 9 is clamped to 2, the end.
  std::erase(ids, id);
  const auto at = static_cast<std::size_t>(std::min<std::uint64_t>(index, ids.size()));
  ids.insert(ids.begin() + static_cast<std::ptrdiff_t>(at), id);
  return ids;
}

// Positions 1, 2, 3, ... in the order given; the caller holds the transaction.
Result<void> renumber(store::Connection& connection, const std::vector<std::int64_t>& ids) {
  // Stopping halfway would leave old and new numbers mixed, perhaps with two rows on one position,
  // which is why a transaction is required.
  std::int64_t position = 0;
  for (const auto id : ids) {
    auto update = TRY(connection.cached("UPDATE composer_messages SET position = ?2 WHERE id = ?1"));
    TRY(update.bind_all(id, ++position));
    TRY(update.run());
  }
  return {};
}

Result<ComposerMessage> insert_pending(store::Connection& connection, std::string_view target, std::string_view text,
                                       bool interrupt) {
  // Places the message behind the pending ones: positions 1, 2 and 5 give 6. MAX over no rows is
  // NULL, which COALESCE turns into 0, so an empty queue starts at 1.
  auto top = TRY(connection.cached(
      "SELECT COALESCE(MAX(position), 0) + 1 FROM composer_messages WHERE target = ?1 AND state = 'pending'"));
  TRY(top.bind(1, target));
  // An aggregate without GROUP BY yields a row even for an empty queue, so having no row is an
  // error.
  if (!TRY(top.step())) return std::unexpected(column_error("no position for the new message"));
  const std::int64_t position = TRY(top.int64(0));
  auto insert = TRY(connection.cached(
      "INSERT INTO composer_messages (target, text, position, state, interrupt, created_ms, updated_ms)\n"
      "  VALUES (?1, ?2, ?3, 'pending', ?4, ?5, ?5)"));
  TRY(insert.bind_all(target, text, position, interrupt ? 1 : 0, now()));
  TRY(insert.run());
  // Read back so that the answer also carries the columns the INSERT leaves to the table, such as
  // attempts.
  return composer_message_get(connection, connection.last_insert_rowid());
}

// After a mark that changed no row: why not.
Result<void> explain_unchanged(store::Connection& connection, std::int64_t id) {
  // Ends in an error either way: not found when the id has no row, otherwise a conflict that names
  // the state the row is in.
  const auto message = TRY(composer_message_get(connection, id));
  return std::unexpected(
      AppError::conflict("message " + std::to_string(id) + " is " + message.state + ", not being delivered"));
}

Result<void> pause_targets_with_pending(store::Connection& connection) {
  std::vector<std::string> targets;
  auto select = TRY(connection.prepare("SELECT DISTINCT target FROM composer_messages WHERE state = 'pending'"));
  while (TRY(select.step())) targets.push_back(TRY(select.text(0)));
  // The list of targets was read to its end first, so these writes do not run in the middle of
  // that query.
  for (const auto& target : targets) TRY(composer_set_paused(connection, target, true));
  return {};
}

}  // namespace

Json composer_message_to_json(const ComposerMessage& message) {
  return Json{{"id", message.id},
              {"target", message.target},
              {"text", message.text},
              {"state", message.state},
              {"interrupt", message.interrupt},
              {"createdMs", message.created_ms},
              {"sentMs", optional_json(message.sent_ms)},
              {"sessionId", optional_json(message.session_id)},
              {"engine", optional_json(message.engine)},
              {"attempts", message.attempts},
              {"lastError", optional_json(message.last_error)},
              {"lastAttemptMs", optional_json(message.last_attempt_ms)}};
}

Json composer_messages_to_json(const std::vector<ComposerMessage>& messages) {
  Json list = Json::array();
  for (const auto& message : messages) list.push_back(composer_message_to_json(message));
  return list;
}

Result<ComposerMessage> composer_message_read(const store::Statement& row) {
  // Columns are read by number, so kMessageColumns must list them in exactly this order, both for
  // the SELECTs and for the RETURNING clause of composer_claim_head.
  ComposerMessage message;
  message.id = TRY(row.int64(0));
  message.target = TRY(row.text(1));
  message.text = TRY(row.text(2));
  message.state = TRY(row.text(3));
  message.interrupt = TRY(row.int64(4)) != 0;
  message.created_ms = TRY(row.int64(5));
  message.sent_ms = TRY(row.optional_int64(6));
  // A NULL session stays an empty optional, distinct from session 0; read_u32 has no value for it.
  if (!row.is_null(7)) message.session_id = TRY(read_u32(row, 7, "session_id"));
  message.engine = TRY(row.optional_text(8));
  message.attempts = TRY(read_u32(row, 9, "attempts"));
  message.last_error = TRY(row.optional_text(10));
  message.last_attempt_ms = TRY(row.optional_int64(11));
  return message;
}

Result<void> validate_composer_target(std::string_view target) {
  // Accepts 1 to 100 bytes of ASCII letters, digits, hyphen and underscore. The spelled-out ranges
  // do not depend on the locale, as std::isalnum would.
  const bool fits = !target.empty() && target.size() <= 100 && std::ranges::all_of(target, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
  if (fits) return {};
  return std::unexpected(AppError::invalid_input("not a composer target: " + std::string(target)));
}

Result<std::string> validate_composer_message(std::string_view text) {
  // The pairs must go first: if single carriage returns were replaced before them, each "\r\n"
  // would become two newlines.
  const std::string unified = base::replace_all(base::replace_all(std::string(text), "\r\n", "\n"), "\r", "\n");
  // Trimmed before the checks, so a message of nothing but white space counts as empty and outer
  // blanks do not use up the length limit.
  const std::string trimmed(base::trim_unicode_white_space(unified));
  if (trimmed.empty()) return std::unexpected(AppError::invalid_input("the message is empty"));
  // The limit is on code points, not bytes, so a letter that takes two bytes in UTF-8 counts once.
  const auto characters = base::code_points(trimmed);
  if (characters.size() > kMaxMessageChars) {
    return std::unexpected(AppError::invalid_input("the message is longer than 12000 characters"));
  }
  for (const auto& character : characters) {
    // Tab and newline are control characters too but belong to ordinary text; carriage returns are
    // already gone by now.
    if (character.value == '\t' || character.value == '\n') continue;
    if (base::is_control_character(character.value)) {
      return std::unexpected(AppError::invalid_input("the message contains control characters"));
    }
  }
  // Callers should store this text and not their input, as only this one has unified line ends and
  // trimmed edges.
  return trimmed;
}

Result<ComposerMessage> composer_message_get(store::Connection& connection, std::int64_t id) {
  auto select = TRY(connection.cached(select_messages("WHERE id = ?1")));
  TRY(select.bind(1, id));
  if (!TRY(select.step())) return std::unexpected(AppError::not_found("queued message " + std::to_string(id)));
  return composer_message_read(select);
}

Result<ComposerMessage> composer_pending_get(store::Connection& connection, std::int64_t id) {
  auto message = TRY(composer_message_get(connection, id));
  // Delivering counts as a conflict as well, so a message that is just being typed can be neither
  // moved nor cancelled.
  if (message.state != kPending) {
    return std::unexpected(AppError::conflict("message " + std::to_string(id) + " is already " + message.state));
  }
  return message;
}

// The id settles equal positions. composer_claim_head sorts the same way, and it has to: the
// driver offers it the first message of this list, and a different order would make the claim find
// nothing.
Result<std::vector<ComposerMessage>> composer_pending_list(store::Connection& connection, std::string_view target) {
  auto select =
      TRY(connection.cached(select_messages("WHERE target = ?1 AND state = 'pending' ORDER BY position, id")));
  TRY(select.bind(1, target));
  std::vector<ComposerMessage> messages;
  while (TRY(select.step())) messages.push_back(TRY(composer_message_read(select)));
  return messages;
}

// Everything but pending is included, so a message being delivered appears here too. The latest
// change comes first, and the limit therefore drops the oldest.
Result<std::vector<ComposerMessage>> composer_history(store::Connection& connection, std::string_view target,
                                                      std::uint32_t limit) {
  auto select = TRY(connection.cached(
      select_messages("WHERE target = ?1 AND state != 'pending' ORDER BY updated_ms DESC, id DESC LIMIT ?2")));
  TRY(select.bind_all(target, static_cast<std::int64_t>(limit)));
  std::vector<ComposerMessage> messages;
  while (TRY(select.step())) messages.push_back(TRY(composer_message_read(select)));
  return messages;
}

Result<ComposerMessage> composer_queue_insert(store::Connection& connection, std::string_view target,
                                              std::string_view text, bool interrupt) {
  return insert_pending(connection, target, text, interrupt);
}

Result<ComposerMessage> composer_queue_insert_front(store::Connection& connection, std::string_view target,
                                                    std::string_view text, bool interrupt) {
  // The message is first added at the end and then renumbered to the front; the transaction keeps
  // a failure in between from leaving it queued last.
  auto transaction = TRY(store::Transaction::begin(connection));
  auto message = TRY(insert_pending(connection, target, text, interrupt));
  auto ids = TRY(pending_ids(connection, target));
  TRY(renumber(connection, reordered(std::move(ids), message.id, 0)));
  TRY(transaction.commit());
  // Read before the renumbering but still right, since position is not among the fields of a
  // message.
  return message;
}

Result<void> composer_move_to(store::Connection& connection, std::int64_t id, std::uint64_t index) {
  const auto message = TRY(composer_pending_get(connection, id));
  // The index refers to the pending list of the message's own target, so a move cannot carry it
  // into another queue.
  auto ids = TRY(pending_ids(connection, message.target));
  const auto order = reordered(std::move(ids), id, index);
  auto transaction = TRY(store::Transaction::begin(connection));
  TRY(renumber(connection, order));
  return transaction.commit();
}

Result<void> composer_cancel_pending(store::Connection& connection, std::int64_t id) {
  // Supplies the not found or conflict error; the UPDATE alone would match no row and still
  // succeed.
  TRY(composer_pending_get(connection, id));
  auto update = TRY(connection.cached(
      "UPDATE composer_messages SET state = 'cancelled', updated_ms = ?2 WHERE id = ?1 AND state = 'pending'"));
  TRY(update.bind_all(id, now()));
  return update.run();
}

// A message that is no longer pending keeps its text and the call still succeeds, so a caller that
// needs to know must check the state itself. Attempts and the last error are not reset.
Result<void> composer_update_text(store::Connection& connection, std::int64_t id, std::string_view text) {
  auto update = TRY(
      connection.cached("UPDATE composer_messages SET text = ?2, updated_ms = ?3 WHERE id = ?1 AND state = 'pending'"));
  TRY(update.bind_all(id, text, now()));
  return update.run();
}

Result<bool> composer_is_paused(store::Connection& connection, std::string_view target) {
  auto select = TRY(connection.cached("SELECT paused FROM composer_targets WHERE target = ?1"));
  TRY(select.bind(1, target));
  // A target without a row has not been paused, so it counts as running.
  if (!TRY(select.step())) return false;
  return TRY(select.int64(0)) != 0;
}

Result<void> composer_set_paused(store::Connection& connection, std::string_view target, bool paused) {
  auto upsert = TRY(connection.cached(
      "INSERT INTO composer_targets (target, paused, updated_ms) VALUES (?1, ?2, ?3)\n"
      "  ON CONFLICT(target) DO UPDATE SET paused = excluded.paused, updated_ms = excluded.updated_ms"));
  TRY(upsert.bind_all(target, paused ? 1 : 0, now()));
  return upsert.run();
}

Result<void> composer_mark_sent(store::Connection& connection, std::int64_t id) {
  // An error left by an earlier attempt is cleared, so a message sent on its second try does not
  // show why the first one failed.
  auto update = TRY(connection.cached(
      "UPDATE composer_messages SET state = 'sent', sent_ms = ?2, updated_ms = ?2, last_error = NULL\n"
      "  WHERE id = ?1 AND state = 'delivering'"));
  TRY(update.bind_all(id, now()));
  TRY(update.run());
  // The count is 1 when the row was delivering and 0 when it was missing or in another state.
  if (connection.changes() > 0) return {};
  return explain_unchanged(connection, id);
}

Result<void> composer_mark_failed(store::Connection& connection, std::int64_t id, std::string_view error) {
  // Session and engine stay on the row, unlike in composer_release, so the history can still show
  // where the message failed.
  auto update = TRY(connection.cached(
      "UPDATE composer_messages SET state = 'failed', last_error = ?2, updated_ms = ?3 WHERE id = ?1 AND state = "
      "'delivering'"));
  TRY(update.bind_all(id, error, now()));
  TRY(update.run());
  if (connection.changes() > 0) return {};
  return explain_unchanged(connection, id);
}

Result<ComposerMessage> composer_record_direct(store::Connection& connection, std::string_view target,
                                               std::string_view text, std::uint32_t session_id,
                                               const std::optional<std::string>& engine) {
  // Enters the row as if it had just been claimed, with one attempt counted, so composer_mark_sent
  // and composer_mark_failed accept it. Position 0 takes no place in the queue, as the row is not
  // pending.
  auto insert = TRY(connection.cached(
      "INSERT INTO composer_messages (target, text, position, state, created_ms, updated_ms, session_id, engine, "
      "attempts, last_attempt_ms)\n"
      "  VALUES (?1, ?2, 0, 'delivering', ?3, ?3, ?4, ?5, 1, ?3)"));
  TRY(insert.bind_all(target, text, now(), session_id, engine));
  TRY(insert.run());
  return composer_message_get(connection, connection.last_insert_rowid());
}

Result<std::optional<ComposerMessage>> composer_claim_head(store::Connection& connection, std::int64_t id,
                                                           std::uint32_t session_id,
                                                           const std::optional<std::string>& engine) {
  // Check and claim are a single statement, so no other writer gets in between. The inner SELECT
  // demands that the message is still the head: if 7 was read as first and 9 was then put in
  // front, it yields 9 and 7 is not claimed. Attempts rise here, at the claim, so record_outcome
  // finds the current try already counted.
  std::string sql =
      "UPDATE composer_messages\n"
      "  SET state = 'delivering', attempts = attempts + 1, last_attempt_ms = ?2, updated_ms = ?2, session_id = ?3, "
      "engine = ?4\n"
      "  WHERE id = ?1 AND state = 'pending'\n"
      "  AND id = (SELECT h.id FROM composer_messages h\n"
      "    WHERE h.target = composer_messages.target AND h.state = 'pending'\n"
      "    ORDER BY h.position, h.id LIMIT 1)\n"
      "  RETURNING ";
  sql += kMessageColumns;
  auto claim = TRY(connection.cached(sql));
  TRY(claim.bind_all(id, now(), session_id, engine));
  // No row means that the message is gone, no longer pending or no longer first, which is an
  // ordinary result and not an error.
  if (!TRY(claim.step())) return std::nullopt;
  auto message = TRY(composer_message_read(claim));
  // RETURNING rows are only final once the statement has run to its end.
  while (TRY(claim.step())) {
  }
  return message;
}

// Position, attempts and last_attempt_ms are kept: the message returns to its old place, the limit
// on attempts goes on counting, and retry_note can measure its pause from the claim. A row that
// was not delivering gives false, not an error.
Result<bool> composer_release(store::Connection& connection, std::int64_t id, std::string_view error) {
  auto update = TRY(connection.cached(
      "UPDATE composer_messages SET state = 'pending', last_error = ?2, updated_ms = ?3, sent_ms = NULL, session_id "
      "= NULL, engine = NULL\n"
      "  WHERE id = ?1 AND state = 'delivering'"));
  TRY(update.bind_all(id, error, now()));
  TRY(update.run());
  return connection.changes() > 0;
}

Result<void> composer_move_pending_target(store::Connection& connection, std::string_view from, std::string_view to) {
  auto top = TRY(connection.cached(
      "SELECT COALESCE(MAX(position), 0) FROM composer_messages WHERE target = ?1 AND state = 'pending'"));
  TRY(top.bind(1, to));
  if (!TRY(top.step())) return std::unexpected(column_error("no position for the moved messages"));
  // Added to each moved position, this puts the messages behind those already there in their old
  // order: with a highest position of 4, moved positions 1 and 2 become 5 and 6. An empty queue
  // gives 0 and changes no number.
  const std::int64_t offset = TRY(top.int64(0));
  auto move = TRY(connection.cached(
      "UPDATE composer_messages SET target = ?2, position = position + ?3 WHERE target = ?1 AND state = 'pending'"));
  // Only pending rows move; the history stays with the old target.
  TRY(move.bind_all(from, to, offset));
  return move.run();
}

Result<void> composer_repair_after_crash(store::Connection& connection) {
  // Matches every delivering row, so it has to run before this process starts any delivery, or it
  // would fail messages still being typed.
  auto update = TRY(connection.prepare(
      "UPDATE composer_messages SET state = 'failed', last_error = ?1, updated_ms = ?2 WHERE state = 'delivering'"));
  TRY(update.bind_all(kStoppedWhileTyping, now()));
  TRY(update.run());
  // Pauses each target that still has pending messages, even one that had nothing in delivery, so
  // nothing queued is typed until its pause is lifted.
  return pause_targets_with_pending(connection);
}

}  // namespace zolt::composer
