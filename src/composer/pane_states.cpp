#include "composer/pane_states.h"

#include "composer/brindaxel_runs.h"
#include "composer/pane_state.h"
#include "composer/queue_store.h"
#include "core/app_state.h"

namespace zolt::composer {

Result<Json> pane_states(AppState& state, const std::vector<std::string>& targets) {
  if (targets.size() > kPaneStatesMax) return std::unexpected(AppError::invalid_input("at most 64 panes per call"));
  for (const auto& target : targets) TRY(validate_composer_target(target));
  if (!state.db) return std::unexpected(AppError::internal("the database is not open"));
  const auto runs = brindo_runs_of(state);
  Json entries = Json::array();
  for (const auto& target : targets) {
    // The composer read has let every lock go before the run registry is taken.
    auto composer = composer_pane_state(state.composer, *state.db, *state.terminals, target);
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
