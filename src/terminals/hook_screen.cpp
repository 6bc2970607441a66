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

// Whether the adjustment applies at all: a running terminal with a hook state and input after the
// last hook event.
bool adjustable(const TerminalInfo& copy, const AgentHookState& state) {
  return copy.running && copy.last_input_ms && *copy.last_input_ms > state.at_ms;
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
  const std::uint64_t input = *copy.last_input_ms;
  // Typing at a question answers it, unless the screen still shows a dialog (or cannot tell).
  if (state->state == HookActivity::Asking &&
      (screen == HookScreenClass::Prompt || screen == HookScreenClass::Typed || screen == HookScreenClass::Busy)) {
    state->state = HookActivity::Working;
    state->since_ms = input;
    state->doing.reset();
  }
  if (state->state == HookActivity::Working && screen == HookScreenClass::Prompt) {
    const std::uint64_t quiet_since = std::max(input, copy.last_own_output_ms.value_or(0));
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
  // The screen is read only when the answer can change: input came after the last hook event.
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
