/*
 * Gathers what the interface shows for one pane: first the binding and the agent's screen, then
 * pause, queue, history and hold note under one database lock, and last the JSON once that lock is
 * released.
 */
#include "composer/pane_state.h"

#include "composer/bindings.h"
#include "composer/queue_store.h"

namespace zolt::composer {

Result<Json> composer_pane_state(ComposerState& composer, store::Database& db, terminals::TerminalTable& table,
                                 std::string_view target) {
  TRY(validate_composer_target(target));
  const auto session = bound_session(composer, target);
  // Stays empty for an unbound pane as well as for a screen that could not be read; sessionId,
  // null only in the first case, tells them apart.
  std::optional<AgentScreen> seen;
  if (session) {
    // The screen is read before the database is locked: no composer or database lock is held meanwhile.
    if (auto read = agent_screen_state(table, *session)) seen = std::move(*read);
  }
  bool paused = false;
  std::vector<ComposerMessage> pending;
  std::vector<ComposerMessage> history;
  std::optional<std::string> hold;
  {
    auto connection = db.lock();
    // One locked stretch covers both lists, so another user of this connection cannot move a
    // message from pending to history between the reads.
    paused = TRY(composer_is_paused(*connection, target));
    pending = TRY(composer_pending_list(*connection, target));
    history = TRY(composer_history(*connection, target, kPaneHistory));
    hold = composer_note_of(composer, target);
  }
  return Json{{"target", target},
              {"sessionId", optional_json(session)},
              {"engine", seen ? optional_json(seen->engine) : Json()},
              {"running", seen && seen->running},
              {"paused", paused},
              {"pending", composer_messages_to_json(pending)},
              {"history", composer_messages_to_json(history)},
              {"screen", seen ? agent_screen_state_to_json(seen->screen) : Json()},
              {"hold", optional_json(hold)}};
}

}  // namespace zolt::composer
