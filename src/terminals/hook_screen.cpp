#include "terminals/hook_screen.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>

#include "terminals/hook_state.h"

namespace zolt::terminals {

namespace {

std::mutex g_classifier_lock;
std::shared_ptr<const AgentScreenClassifier> g_classifier;

std::shared_ptr<const AgentScreenClassifier> current_classifier() {
  std::lock_guard lock(g_classifier_lock);
  return g_classifier;
}

// Whether the user typed after the last hook event: only then can a question have been answered at
// the keyboard.
bool input_after_hook(const TerminalInfo& copy, const AgentHookState& state) {
  return copy.last_input_ms && *copy.last_input_ms > state.at_ms;
}

// Whether the screen can change the answer: a question answered at the keyboard, or work whose turn
// may have ended without a hook saying so (an interrupt sends none, and a tool cancelled by it may
// still report after the key).
bool adjustable(const TerminalInfo& copy, const AgentHookState& state) {
  if (!copy.running) return false;
  if (state.state == HookActivity::Working) return true;
  return state.state == HookActivity::Asking && input_after_hook(copy, state);
}

// The agent's input line is back, empty or holding a draft (Claude Code puts an interrupted message
// back there), with no working line: its turn is over once it stays quiet.
bool turn_over_screen(HookScreenClass screen) {
  return screen == HookScreenClass::Prompt || screen == HookScreenClass::Typed;
}

}  // namespace

void set_agent_screen_classifier(AgentScreenClassifier classifier) {
  auto shared = classifier ? std::make_shared<const AgentScreenClassifier>(std::move(classifier)) : nullptr;
  std::lock_guard lock(g_classifier_lock);
  g_classifier = std::move(shared);
}

TerminalInfo adjusted_hook_info(TerminalInfo copy, HookScreenClass screen, std::uint64_t now_ms) {
  if (!copy.hook) return copy;
  auto state = hook_state_from_json(*copy.hook);
  if (!state || !adjustable(copy, *state)) return copy;
  // Typing at a question answers it, unless the screen still shows a dialog (or cannot tell).
  if (state->state == HookActivity::Asking &&
      (screen == HookScreenClass::Prompt || screen == HookScreenClass::Typed || screen == HookScreenClass::Busy)) {
    state->state = HookActivity::Working;
    state->since_ms = *copy.last_input_ms;
    state->doing.reset();
  }
  if (state->state == HookActivity::Working && turn_over_screen(screen)) {
    const std::uint64_t quiet_since =
        std::max({copy.last_input_ms.value_or(0), copy.last_own_output_ms.value_or(0), state->at_ms});
    const std::uint64_t quiet = now_ms > quiet_since ? now_ms - quiet_since : 0;
    if (quiet >= kHookQuietReadyMs) {
      state->state = HookActivity::Ready;
      state->since_ms = quiet_since;
      state->doing.reset();
      state->subagents = 0;
    }
  }
  copy.hook = hook_state_json(*state);
  return copy;
}

TerminalInfo adjust_hook_state(TerminalSession& session, TerminalInfo copy) {
  if (!copy.hook || !copy.running) return copy;
  const auto classifier = current_classifier();
  if (!classifier) return copy;
  // The screen is read only when the answer can change.
  const auto state = hook_state_from_json(*copy.hook);
  if (!state || !adjustable(copy, *state)) return copy;
  ScreenText screen;
  {
    std::lock_guard lock(session.screen_lock);
    screen = screen_lines(session.screen);
  }
  const std::string_view engine = copy.agent_id ? std::string_view(*copy.agent_id) : std::string_view("shell");
  const HookScreenClass screen_class = (*classifier)(engine, screen);
  return adjusted_hook_info(std::move(copy), screen_class, wall_ms());
}

}  // namespace zolt::terminals
