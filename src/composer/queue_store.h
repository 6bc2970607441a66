// The composer queue store: each pane's outbox of messages for its agent, kept in composer_messages,
// with the per-pane pause switch in composer_targets. Every operation runs on the connection while the
// caller holds the database lock; each state change is one statement that re-checks the old state, so
// a change that lost a race changes nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "store/connection.h"

namespace zolt::composer {

// The column list of every query that reads whole messages, in the order the row reader takes them.
inline constexpr std::string_view kMessageColumns =
    "id, target, text, state, interrupt, created_ms, sent_ms, session_id, engine, attempts, last_error, "
    "last_attempt_ms";

// The stored state words.
inline constexpr std::string_view kPending = "pending";
inline constexpr std::string_view kDelivering = "delivering";
inline constexpr std::string_view kSent = "sent";
inline constexpr std::string_view kFailed = "failed";
inline constexpr std::string_view kCancelled = "cancelled";

// The longest message, in characters (Unicode scalar values).
inline constexpr std::size_t kMaxMessageChars = 12000;

struct ComposerMessage {
  std::int64_t id = 0;
  std::string target;
  std::string text;
  std::string state;
  bool interrupt = false;
  std::int64_t created_ms = 0;
  std::optional<std::int64_t> sent_ms;
  std::optional<std::uint32_t> session_id;
  std::optional<std::string> engine;
  std::uint32_t attempts = 0;
  std::optional<std::string> last_error;
  std::optional<std::int64_t> last_attempt_ms;
};

// {"id", "target", "text", "state", "interrupt", "createdMs", "sentMs", "sessionId", "engine", "attempts",
// "lastError", "lastAttemptMs"} in this order.
Json composer_message_to_json(const ComposerMessage& message);
Json composer_messages_to_json(const std::vector<ComposerMessage>& messages);

// Reads one row selected with kMessageColumns; a wrong type or a null in a not-null column is Db.
Result<ComposerMessage> composer_message_read(const store::Statement& row);

// A pane target: 1 to 100 bytes of ASCII letters, digits, '-' and '_'; else InvalidInput
// "not a composer target: {}".
Result<void> validate_composer_target(std::string_view target);

// The text as it is stored and typed: line ends made "\n", trimmed; refused when empty, longer than
// 12000 characters, or holding control characters other than tab and line feed (they would end a
// bracketed paste early or act as keys).
Result<std::string> validate_composer_message(std::string_view text);

// NotFound "queued message {id}".
Result<ComposerMessage> composer_message_get(store::Connection& connection, std::int64_t id);

// The message while it is pending; else Conflict "message {id} is already {state}".
Result<ComposerMessage> composer_pending_get(store::Connection& connection, std::int64_t id);

// The target's pending messages in delivery order: position, then id.
Result<std::vector<ComposerMessage>> composer_pending_list(store::Connection& connection, std::string_view target);

// Up to `limit` of the target's other messages (any state but pending), most recently updated first,
// equal times the larger id first.
Result<std::vector<ComposerMessage>> composer_history(store::Connection& connection, std::string_view target,
                                                      std::uint32_t limit);

// Appends a pending message at the end of the target's queue and answers it.
Result<ComposerMessage> composer_queue_insert(store::Connection& connection, std::string_view target,
                                              std::string_view text, bool interrupt);

// Appends a pending message and moves it to the front of the target's queue in one transaction, so it
// is the next one typed (corrections that must come before anything the user queued).
Result<ComposerMessage> composer_queue_insert_front(store::Connection& connection, std::string_view target,
                                                    std::string_view text, bool interrupt);

// Moves a pending message to `index` (0-based, clamped to the end) among its target's pending
// messages and renumbers them 1, 2, 3, ... in one transaction; a failure leaves every position as it was.
Result<void> composer_move_to(store::Connection& connection, std::int64_t id, std::uint64_t index);

// Pending to cancelled; Conflict when the message is no longer pending.
Result<void> composer_cancel_pending(store::Connection& connection, std::int64_t id);

// Changes the text of a pending message (the caller checks it is pending with composer_pending_get).
Result<void> composer_update_text(store::Connection& connection, std::int64_t id, std::string_view text);

// A target without a switch row is not paused.
Result<bool> composer_is_paused(store::Connection& connection, std::string_view target);
Result<void> composer_set_paused(store::Connection& connection, std::string_view target, bool paused);

// Delivering to sent (sent time now, last error cleared). NotFound when the row is gone, Conflict
// "message {id} is {state}, not being delivered" when it is not delivering.
Result<void> composer_mark_sent(store::Connection& connection, std::int64_t id);

// Delivering to failed with `error` as its last error; the same errors as composer_mark_sent.
Result<void> composer_mark_failed(store::Connection& connection, std::int64_t id, std::string_view error);

// Records a message typed at once, without the queue: delivering, position 0, one attempt.
Result<ComposerMessage> composer_record_direct(store::Connection& connection, std::string_view target,
                                               std::string_view text, std::uint32_t session_id,
                                               const std::optional<std::string>& engine);

// The driver's claim: pending to delivering (attempts + 1, session and engine recorded) only while the
// message is still the first pending message of its target. Answers the claimed row, or nothing when
// another writer took, changed or overtook it. Written before the first keystroke: at most once.
Result<std::optional<ComposerMessage>> composer_claim_head(store::Connection& connection, std::int64_t id,
                                                           std::uint32_t session_id,
                                                           const std::optional<std::string>& engine);

// Delivering back to pending after a failure found before anything was typed; the attempts are kept.
// Answers whether the row was still delivering.
Result<bool> composer_release(store::Connection& connection, std::int64_t id, std::string_view error);

// Moves every pending message of `from` behind the pending messages of `to`, keeping their order.
Result<void> composer_move_pending_target(store::Connection& connection, std::string_view from, std::string_view to);

// At start: a message still delivering was cut short by the stop and is failed, never typed again;
// every target that still has pending messages is paused so nothing is typed before the user resumes.
// A failure of the first step skips the second.
Result<void> composer_repair_after_crash(store::Connection& connection);

// The last error of a message caught mid-delivery by a stop.
inline constexpr std::string_view kStoppedWhileTyping =
    "ZOLT stopped while typing this message; it may or may not have reached the agent, and it is not typed again";

}  // namespace zolt::composer
