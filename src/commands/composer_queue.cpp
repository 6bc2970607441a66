// The composer commands: queue, edit, move, cancel and pause a pane's messages, press Esc for a working
// agent, type a message at once, bind a pane to its agent terminal and read a pane's composer.
#include <cstdint>
#include <optional>
#include <string>

#include "base/time.h"
#include "commands/registry.h"
#include "agent_streams/claude_session.h"
#include "agent_streams/registry.h"
#include "composer/bindings.h"
#include "composer/chat_targets.h"
#include "composer/delivery.h"
#include "composer/long_message.h"
#include "composer/pane_states.h"
#include "composer/queue_store.h"
#include "composer/typing.h"
#include "core/command_binding.h"
#include "store/audit.h"
#include "store/database.h"
#include "terminals/control.h"
#include "terminals/hook_state.h"
#include "terminals/screen_text.h"

namespace zolt::commands {

namespace {

// Works in two halves: some handlers only change stored message rows through the database
// connection, the others act on the live agent behind a pane. For interrupting and sending, a
// target resolves in a fixed order: a bound terminal session first, then a chat session, and the
// error below when there is neither. Both look at the agent's state before they touch it. A direct
// send stores its row before the text goes out, then marks that row sent or failed by what came of
// it.
AppError no_agent() {
  return AppError::invalid_input("no running agent in this pane");
}

// Stores the text the validator returned, not the raw argument. The database lock is taken just
// for the insert and needs no running agent.
Result<Json> composer_queue(AppState& state, std::string target, std::string text, bool interrupt) {
  TRY(composer::validate_composer_target(target));
  const std::string checked = TRY(composer::validate_composer_message(text));
  const auto message = TRY(composer::composer_queue_insert(*state.db->lock(), target, checked, interrupt));
  return composer::composer_message_to_json(message);
}

// Holds one connection across all three calls, so the pending check, the update and the final read
// happen under the same lock.
Result<Json> composer_edit(AppState& state, std::int64_t id, std::string text) {
  const std::string checked = TRY(composer::validate_composer_message(text));
  auto connection = state.db->lock();
  // Called only for its error: the value is dropped, and a failure returns before the text is
  // changed.
  TRY(composer::composer_pending_get(*connection, id));
  TRY(composer::composer_update_text(*connection, id, checked));
  // Reads the row again so that the answer shows what is stored, not what was asked for.
  return composer::composer_message_to_json(TRY(composer::composer_message_get(*connection, id)));
}

// The index goes on unchanged; what a position past the end means is decided by composer_move_to.
Result<void> composer_move(AppState& state, std::int64_t id, std::uint64_t index) {
  return composer::composer_move_to(*state.db->lock(), id, index);
}

Result<void> composer_cancel(AppState& state, std::int64_t id) {
  return composer::composer_cancel_pending(*state.db->lock(), id);
}

// The pause is stored by target in the database, so it can be set with no agent bound to the pane.
Result<void> composer_pause(AppState& state, std::string target, bool paused) {
  TRY(composer::validate_composer_target(target));
  return composer::composer_set_paused(*state.db->lock(), target, paused);
}

// False covers three cases: no hook report, a report that cannot be read, and a state other than
// Working. It therefore does not prove that the agent is idle, and composer_interrupt also looks
// at the screen.
bool hook_says_working(const terminals::TerminalInfo& info) {
  if (!info.hook) return false;
  const auto hook = terminals::hook_state_from_json(*info.hook);
  return hook && hook->state == terminals::HookActivity::Working;
}

// The chat session a target names when no terminal is bound to it.
std::optional<std::uint32_t> chat_of(AppState& state, const std::string& target) {
  // A bound terminal wins over a chat session. An id is returned only when state.chat_sessions is
  // set, which is why the chat functions below dereference it without a check of their own.
  if (composer::bound_session(state.composer, target) || !state.chat_sessions) return std::nullopt;
  return composer::chat_target_session(target);
}

// The session is read before the interrupt, so both the answer and the audit entry describe what
// was interrupted, not the state after it. An error in either of the first two calls returns
// before the audit entry is written.
Result<Json> chat_interrupt(AppState& state, const std::string& target, std::uint32_t id) {
  const auto info = TRY(agent_streams::chat_session_launch_spec(*state.chat_sessions, id));
  TRY(composer::interrupt_chat_session(*state.chat_sessions, id));
  const auto screen = composer::chat_screen_state(info);
  store::audit_record(*state.db, "agent.interrupt", target, screen.reason);
  return composer::agent_screen_state_to_json(screen);
}

Result<Json> composer_interrupt(AppState& state, std::string target) {
  if (const auto chat = chat_of(state, target)) return chat_interrupt(state, target, *chat);
  const auto session = composer::bound_session(state.composer, target);
  if (!session) return std::unexpected(no_agent());
  const auto seen = TRY(composer::agent_screen_state(*state.terminals, *session));
  const auto terminal = TRY(terminals::terminal_get(*state.terminals, *session));
  const auto info = terminals::terminal_info(*terminal);
  // Either sign of work is enough. A Working hook with an "unknown" screen goes on to the key
  // press, while no hook with an "unknown" screen is a conflict.
  if (!hook_says_working(info) && seen.screen.state != "busy") {
    return std::unexpected(AppError::conflict("the agent is not working (" + seen.screen.reason + ")"));
  }
  // The single byte 0x1b is the Esc key; no Enter follows it.
  TRY(terminals::terminal_write_bytes(*state.terminals, *session, "\x1b"));
  store::audit_record(*state.db, "agent.interrupt", target, seen.screen.reason);
  return composer::agent_screen_state_to_json(seen.screen);
}

// Gives both outcomes the same shape. With sent false the callers pass an empty message, since no
// row was recorded; with sent true it is the recorded row.
Json send_answer(bool sent, const Json& message, const composer::AgentScreenState& screen) {
  return Json{{"sent", sent}, {"message", message}, {"screen", composer::agent_screen_state_to_json(screen)}};
}

// The text reached the agent and Enter was pressed, so the answer says sent even when the row could not
// be marked: the caller must not send the text a second time.
Json record_sent(AppState& state, composer::ComposerMessage recorded, const composer::AgentScreenState& screen) {
  if (auto stored = composer::record_typed(*state.db, recorded.id)) {
    return send_answer(true, composer::composer_message_to_json(*stored), screen);
  }
  // Marking the row failed, so the local copy gets the sent state and the present time by hand.
  // This changes the answer only, not the stored row.
  recorded.state = std::string(composer::kSent);
  recorded.sent_ms = base::now_ms_clamped();
  return send_answer(true, composer::composer_message_to_json(recorded), screen);
}

// A chat session takes a message only while it waits for one; the send is one whole line or nothing.
Result<Json> chat_send_now(AppState& state, const std::string& target, const std::string& text, std::uint32_t id) {
  const auto info = TRY(agent_streams::chat_session_launch_spec(*state.chat_sessions, id));
  const auto screen = composer::chat_screen_state(info);
  // A stopped agent is an error, but a running one that is not Idle is an ordinary answer with
  // sent false, so the caller can tell the two apart.
  if (!info.running) return std::unexpected(AppError::invalid_input("the agent in this pane is not running"));
  if (info.state != agent_streams::ChatSessionState::Idle) return send_answer(false, Json(), screen);
  // Recorded first, so that a send that fails still leaves a row that can be marked failed.
  const auto recorded = TRY(composer::composer_record_direct(*state.db->lock(), target, text, id, info.agent_id));
  if (auto sent = agent_streams::chat_session_send(*state.chat_sessions, id, text, {}); !sent) {
    TRY(composer::composer_mark_failed(*state.db->lock(), recorded.id, app_error_message(sent.error())));
    return std::unexpected(AppError::conflict("Not sent: " + app_error_message(sent.error()) + "."));
  }
  return record_sent(state, recorded, screen);
}

Result<Json> composer_send(AppState& state, std::string target, std::string text, bool force) {
  TRY(composer::validate_composer_target(target));
  const std::string checked = TRY(composer::validate_composer_message(text));
  if (const auto chat = chat_of(state, target)) return chat_send_now(state, target, checked, *chat);
  const auto session = composer::bound_session(state.composer, target);
  if (!session) return std::unexpected(no_agent());
  // Held until the function returns, so the screen that was checked is still the one typed into as
  // far as other holders of this lock go. Chat sends have already returned above and do not take
  // it.
  std::lock_guard typing(state.composer.typing);
  const auto seen = TRY(composer::agent_screen_state(*state.terminals, *session));
  if (!seen.running) return std::unexpected(AppError::invalid_input("the agent in this pane is not running"));
  const std::string& kind = seen.screen.state;
  // Checked without regard to force: the new text would join the draft already in the agent's
  // input.
  if (kind == "draft") {
    return std::unexpected(AppError::conflict("Not sent: " + seen.screen.reason +
                                              ". Send or clear it in the agent's terminal first, so the two are "
                                              "not sent together."));
  }
  // Force lifts only the "unknown" case: "unknown" with force goes on, while "busy" with force
  // still answers sent false. No row exists yet, so nothing has to be undone.
  if (kind == "dialog" || kind == "busy" || (kind == "unknown" && !force)) {
    return send_answer(false, Json(), seen.screen);
  }
  // A message too long to paste goes in as one line naming its file, which any agent takes.
  if (auto check = composer::message_fits_in_a_paste(checked)
                       ? terminals::terminal_bracketed_paste_check(*state.terminals, *session, checked)
                       : std::expected<bool, std::string>(false);
      !check) {
    // Reached only on an error: !check asks whether a value is held, not whether it is true, so
    // the false given for a long message passes. A refusal here leaves no row behind.
    return std::unexpected(AppError::invalid_input(check.error()));
  }
  // Comes after every refusal and before the delivery, which needs the row's id.
  const auto recorded =
      TRY(composer::composer_record_direct(*state.db->lock(), target, checked, *session, seen.engine));
  // With force, delivery is told no engine, although the row above keeps the one that was seen.
  const auto engine = force ? std::nullopt : seen.engine;
  const auto outcome = composer::deliver_into_agent(state, *session, engine, recorded.id, checked);
  // Entered is the only outcome that counts as sent; any other kind marks the row failed and
  // returns a conflict with the outcome's message.
  if (outcome.kind == composer::PasteOutcome::Kind::Entered) return record_sent(state, recorded, seen.screen);
  TRY(composer::composer_mark_failed(*state.db->lock(), recorded.id, outcome.message));
  return std::unexpected(AppError::conflict("Not sent: " + outcome.message + "."));
}

Result<void> composer_bind(AppState& state, std::string target, std::optional<std::uint32_t> session_id) {
  return composer::composer_bind(state.composer, *state.db, target, session_id);
}

// Does not refuse a pane without an agent here, as composer_interrupt does; the target goes
// straight to build_pane_state.
Result<Json> composer_state(AppState& state, std::string target) {
  return composer::build_pane_state(state, target);
}

}  // namespace

// The listed names match the handler's parameters after AppState, in order, as "sessionId" does
// session_id. Reordering a handler's parameters means reordering its list too.
void register_composer_commands(core::CommandTable& table) {
  using core::bind_command;
  using core::CommandMode;
  table.add(bind_command("composer_bind", CommandMode::Task, {"target", "sessionId"}, &composer_bind));
  table.add(bind_command("composer_cancel", CommandMode::Task, {"id"}, &composer_cancel));
  table.add(bind_command("composer_edit", CommandMode::Task, {"id", "text"}, &composer_edit));
  table.add(bind_command("composer_interrupt", CommandMode::Task, {"target"}, &composer_interrupt));
  table.add(bind_command("composer_move", CommandMode::Task, {"id", "index"}, &composer_move));
  table.add(bind_command("composer_pause", CommandMode::Task, {"target", "paused"}, &composer_pause));
  table.add(bind_command("composer_queue", CommandMode::Task, {"target", "text", "interrupt"}, &composer_queue));
  table.add(bind_command("composer_send", CommandMode::Task, {"target", "text", "force"}, &composer_send));
  table.add(bind_command("composer_state", CommandMode::Task, {"target"}, &composer_state));
}

}  // namespace zolt::commands
