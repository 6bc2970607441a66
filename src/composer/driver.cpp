#include "composer/driver.h"

#include <chrono>
#include <optional>
#include <thread>
#include <utility>

#include "base/thread.h"
#include "base/time.h"
#include "composer/bindings.h"
#include "composer/brindaxel_rounds.h"
#include "composer/chat_delivery.h"
#include "composer/delivery_outcome.h"
#include "composer/long_message.h"
#include "composer/queue_store.h"
#include "platform/application.h"
#include "platform/events.h"
#include "store/database.h"
#include "terminals/control.h"
#include "terminals/hook_state.h"

namespace zolt::composer {

namespace {

// How long ago `then` was, saturating at 0 for a time in the future.
std::int64_t age(std::int64_t now, std::optional<std::uint64_t> then) {
  if (!then) return std::numeric_limits<std::int64_t>::max();
  const auto at = static_cast<std::int64_t>(*then);
  return now > at ? now - at : 0;
}

std::optional<terminals::AgentHookState> hook_of(const terminals::TerminalInfo& info) {
  if (!info.hook) return std::nullopt;
  return terminals::hook_state_from_json(*info.hook);
}

// The note the hook state gives, when it gives one.
std::optional<std::string> hook_note(const std::optional<terminals::AgentHookState>& hook) {
  if (!hook) return std::nullopt;
  switch (hook->state) {
    case terminals::HookActivity::Asking:
      if (hook->doing) return "the agent is waiting for your answer in the terminal (" + *hook->doing + ")";
      return std::string("the agent is waiting for your answer in the terminal");
    case terminals::HookActivity::Working:
      return std::string("the agent is working");
    case terminals::HookActivity::Ready:
    case terminals::HookActivity::Failed:
      break;
  }
  return std::nullopt;
}

// Why the message must wait, or none when it may be typed now.
std::optional<std::string> hold_note(const AgentScreen& seen, const terminals::TerminalInfo& info, std::int64_t now,
                                     const DriverTimings& timings) {
  const std::string& kind = seen.screen.state;
  if (kind != "draft" && kind != "dialog") {
    if (auto note = hook_note(hook_of(info))) return note;
  }
  if (kind == "draft") return seen.screen.reason + "; send or clear it in the terminal first";
  if (kind == "dialog") return "the agent is asking something; answer it in the terminal (" + seen.screen.reason + ")";
  if (kind == "busy") return std::string("the agent is working");
  if (kind != "prompt") {
    return "ZOLT cannot see the agent's input prompt (" + seen.screen.reason + "); send messages yourself";
  }
  const bool agent_quiet = age(now, info.last_own_output_ms) >= timings.agent_quiet_ms;
  const bool user_quiet = age(now, info.last_input_ms) >= timings.user_quiet_ms;
  if (!user_quiet) return std::string("waiting until you stop typing in the terminal");
  if (!agent_quiet) return std::string("waiting until the agent is quiet");
  return std::nullopt;
}

// Presses Esc once per message; later passes only repeat the note.
Result<TargetResult> interrupt_once(AppState& state, std::uint32_t terminal, std::int64_t message, std::int64_t now) {
  if (first_interrupt(state, message, now)) {
    if (auto written = terminals::terminal_write_bytes(*state.terminals, terminal, "\x1b"); !written) {
      forget_interrupt(state, message);
      return std::unexpected(written.error());
    }
  }
  return set_note("interrupting the current work (Esc sent)");
}

Result<TargetResult> handle_target(AppState& state, const std::string& target, std::uint32_t terminal,
                                   const DriverTimings& timings) {
  const auto queued = TRY(first_deliverable(state, target));
  if (!queued.message) return queued.wait;
  const ComposerMessage& head = *queued.message;

  std::lock_guard typing(state.composer.typing);
  const auto session = TRY(terminals::terminal_get(*state.terminals, terminal));
  const auto info = terminals::terminal_info(*session);
  if (!info.running) return set_note("the agent is not running");
  const auto seen = TRY(agent_screen_state(*state.terminals, terminal));
  const std::int64_t now = base::now_ms_clamped();

  if (head.interrupt) {
    const auto hook = hook_of(info);
    if (seen.screen.state == "busy" || (hook && hook->state == terminals::HookActivity::Working)) {
      return interrupt_once(state, terminal, head.id, now);
    }
  }
  // The turn this message interrupted came back as a draft in the input line (Claude Code does that);
  // the user asked for this message instead, so the draft is cleared once (Ctrl+C clears a line that
  // holds text) rather than holding the queue until someone clears it by hand.
  if (head.interrupt && seen.screen.state == "draft" && first_draft_clear(state, head.id)) {
    TRY(terminals::terminal_write_bytes(*state.terminals, terminal, "\x03"));
    return set_note("clearing the interrupted message from the input line");
  }
  if (auto note = hold_note(seen, info, now, timings)) return set_note(std::move(*note));
  if (auto note = retry_note(head, now, timings.retry_pause_ms)) return set_note(std::move(*note));

  const auto claimed = TRY(composer_claim_head(*state.db->lock(), head.id, terminal, seen.engine));
  // Another writer took, changed or overtook the message: nothing more this pass.
  if (!claimed) return TargetResult{};
  const auto outcome =
      deliver_into_agent(state, terminal, claimed->engine, claimed->id, claimed->text, timings.paste);
  return record_outcome(state, *claimed, outcome);
}

std::vector<std::pair<std::string, std::uint32_t>> copy_bindings(ComposerState& composer) {
  std::lock_guard lock(composer.bindings_lock);
  return {composer.bindings.begin(), composer.bindings.end()};
}

}  // namespace

std::vector<std::string> composer_step(AppState& state, const DriverTimings& timings) {
  std::vector<std::string> changed;
  for (const auto& [target, terminal] : copy_bindings(state.composer)) {
    auto handled = handle_target(state, target, terminal, timings);
    if (!handled) {
      composer_set_note(state.composer, target, app_error_message(handled.error()));
      continue;
    }
    if (handled->note) composer_set_note(state.composer, target, *handled->note);
    if (handled->changed) changed.push_back(target);
  }
  // Chat sessions take their queue ("session-" and the session id) as chat messages.
  for (auto& target : chat_step(state, timings)) changed.push_back(std::move(target));
  return changed;
}

void composer_driver_pass(AppState& state, const DriverTimings& timings, const PlannerStep& planner) {
  for (const auto& target : composer_step(state, timings)) platform::emit_event("composer-changed", Json(target));
  for (const auto& target : brindaxel_step(state)) platform::emit_event("composer-changed", Json(target));
  if (!planner) return;
  for (const auto& mission : planner(state)) platform::emit_event("kestravo-changed", Json(mission));
}

Result<void> start_composer_driver(DriverTimings timings, PlannerStep planner) {
  return base::start_thread("zolt-composer", [timings, planner = std::move(planner)] {
    while (true) {
      // sleep_for resumes after a signal, so a pass never comes early.
      std::this_thread::sleep_for(std::chrono::milliseconds(timings.pass_ms));
      const auto state = platform::app_states().get<AppState>();
      if (state) composer_driver_pass(*state, timings, planner);
    }
  });
}

}  // namespace zolt::composer
