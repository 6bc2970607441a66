/*
 * Builds the JSON state of one pane, or of many panes together with their BRINDAXEL state. For one
 * pane it reads the terminal screen or the chat session first and then locks the database for the
 * queue part; the batch call runs that same build for each target in turn. The lock is taken anew
 * for each pane, so a batch does not show all panes at one single moment.
 */
#include "composer/pane_states.h"

#include "composer/brindaxel_runs.h"
#include "composer/chat_targets.h"
#include "composer/composer_state.h"
#include "composer/queue_store.h"
#include "composer/screen_state.h"
#include "core/app_state.h"
#include "store/database.h"

namespace zolt::composer {

Result<Json> build_pane_state(AppState& state, const std::string& target) {
  TRY(validate_composer_target(target));
  // state.db is dereferenced further down, so a database that is not open has to be answered here.
  if (!state.db) return std::unexpected(AppError::internal("the database is not open"));
  ComposerState& composer = composer_state_of(state);
  auto session_id = bound_session(composer, target);
  Json engine;
  Json screen;
  bool running = false;
  // A bound terminal wins: the chat session is asked only when the target has no binding.
  if (const auto chat = chat_target_session(target); chat && !session_id && state.chat_sessions) {
    // A chat session's target: its state stands for the screen a terminal would show.
    if (auto info = agent_streams::chat_session_launch_spec(*state.chat_sessions, *chat)) {
      // Set only once the session's details were read, so an unreadable chat session leaves
      // sessionId null, while an unreadable terminal screen keeps its id.
      session_id = *chat;
      engine = Json(info->agent_id);
      screen = agent_screen_state_to_json(chat_screen_state(*info));
      running = info->running;
    }
  } else if (session_id) {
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
    history = TRY(composer_history(*conn, target, kPaneHistoryMax));
    // Lock order: the database, then the holds.
    std::lock_guard holds(composer.holds_lock);
    // The text is copied out, since the map entry may change as soon as holds_lock is released.
    if (const auto note = composer.holds.find(target); note != composer.holds.end()) hold = note->second;
  }
  Json out = Json::object();
  out["target"] = target;
  out["sessionId"] = session_id ? Json(*session_id) : Json();
  out["engine"] = std::move(engine);
  out["running"] = running;
  out["paused"] = paused;
  out["pending"] = composer_messages_to_json(pending);
  out["history"] = composer_messages_to_json(history);
  out["screen"] = std::move(screen);
  out["hold"] = hold ? Json(*hold) : Json();
  return out;
}

Result<Json> pane_states(AppState& state, const std::vector<std::string>& targets) {
  if (targets.size() > kPaneStatesMax) return std::unexpected(AppError::invalid_input("at most 64 panes per call"));
  // One malformed target fails the whole call before any pane is read; a database error later only
  // makes that pane's composer null.
  for (const auto& target : targets) TRY(validate_composer_target(target));
  const auto runs = brindo_runs_of(state);
  Json entries = Json::array();
  // Entries are not merged: a target given twice is built twice and gets two entries, and an empty
  // list gives an empty array.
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
