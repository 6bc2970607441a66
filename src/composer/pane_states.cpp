#include "composer/pane_states.h"

#include <fmt/format.h>

#include "composer/brindaxel_runs.h"
#include "composer/composer_state.h"
#include "composer/queue_store.h"
#include "composer/screen_state.h"
#include "core/app_state.h"
#include "store/database.h"

namespace zolt::composer {

namespace {

Json messages_json(const std::vector<ComposerMessage>& messages) {
  Json list = Json::array();
  for (const auto& message : messages) list.push_back(composer_message_to_json(message));
  return list;
}

// The pane's messages that have left the queue, most recently changed first.
Result<std::vector<ComposerMessage>> pane_history(store::Connection& conn, const std::string& target) {
  auto statement = TRY(conn.prepare(
      fmt::format("SELECT {} FROM composer_messages WHERE target = ?1 AND state != 'pending' "
                  "ORDER BY updated_ms DESC, id DESC LIMIT ?2",
                  kMessageColumns)));
  TRY(statement.bind(1, target));
  TRY(statement.bind(2, kPaneHistoryMax));
  std::vector<ComposerMessage> history;
  while (TRY(statement.step())) history.push_back(TRY(composer_message_read(statement)));
  return history;
}

}  // namespace

Result<Json> build_pane_state(AppState& state, const std::string& target) {
  TRY(validate_composer_target(target));
  if (!state.db) return std::unexpected(AppError::internal("the database is not open"));
  ComposerState& composer = composer_state_of(state);
  const auto session_id = bound_session(composer, target);
  Json engine;
  Json screen;
  bool running = false;
  if (session_id) {
    // Read without any composer lock held: the screen takes the terminal's own locks.
    if (auto read = agent_screen_state(*state.terminals, *session_id)) {
      engine = read->engine ? Json(*read->engine) : Json();
      screen = agent_screen_state_to_json(read->screen);
      running = read->running;
    }
  }
  bool paused = false;
  std::vector<ComposerMessage> pending;
  std::vector<ComposerMessage> history;
  std::optional<std::string> hold;
  {
    auto conn = state.db->lock();
    paused = TRY(composer_is_paused(*conn, target));
    pending = TRY(composer_pending_list(*conn, target));
    history = TRY(pane_history(*conn, target));
    // Lock order: the database, then the holds.
    std::lock_guard holds(composer.holds_lock);
    if (const auto note = composer.holds.find(target); note != composer.holds.end()) hold = note->second;
  }
  Json out = Json::object();
  out["target"] = target;
  out["sessionId"] = session_id ? Json(*session_id) : Json();
  out["engine"] = std::move(engine);
  out["running"] = running;
  out["paused"] = paused;
  out["pending"] = messages_json(pending);
  out["history"] = messages_json(history);
  out["screen"] = std::move(screen);
  out["hold"] = hold ? Json(*hold) : Json();
  return out;
}

Result<Json> pane_states(AppState& state, const std::vector<std::string>& targets) {
  if (targets.size() > kPaneStatesMax) return std::unexpected(AppError::invalid_input("at most 64 panes per call"));
  for (const auto& target : targets) TRY(validate_composer_target(target));
  const auto runs = brindo_runs_of(state);
  Json entries = Json::array();
  for (const auto& target : targets) {
    auto composer = build_pane_state(state, target);
    const auto brindo = brindo_state_of(*runs, target);
    Json entry = Json::object();
    entry["target"] = target;
    entry["composer"] = composer ? std::move(*composer) : Json();
    entry["brindo"] = brindo ? brindo_state_to_json(*brindo) : Json();
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace zolt::composer
