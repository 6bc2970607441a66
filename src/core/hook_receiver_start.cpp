/*
 * Starts the receiver of agents' hooks with a sink built on the state's terminals, then keeps its
 * port in the state and uses it to tidy the hook settings in the data directory.
 */
#include "core/hook_receiver_start.h"

#include <cstdio>
#include <memory>

#include "agents/hook_receiver.h"
#include "agents/hook_settings.h"
#include "agents/screen_reading.h"
#include "terminals/hook_screen.h"
#include "terminals/terminal_hook_sink.h"

namespace zolt::core {
namespace {

// Translates between the enums of the agents and terminals modules. Without a default label the
// compiler can warn when AgentScreenClass gains a value; until it is mapped here, such a value
// reads as Unknown.
terminals::HookScreenClass hook_screen_class(agents::AgentScreenClass screen_class) {
  switch (screen_class) {
    case agents::AgentScreenClass::Prompt: return terminals::HookScreenClass::Prompt;
    case agents::AgentScreenClass::Typed: return terminals::HookScreenClass::Typed;
    case agents::AgentScreenClass::Dialog: return terminals::HookScreenClass::Dialog;
    case agents::AgentScreenClass::Busy: return terminals::HookScreenClass::Busy;
    case agents::AgentScreenClass::Unknown: break;
  }
  return terminals::HookScreenClass::Unknown;
}

}  // namespace

void start_hook_receiver(AppState& state, const std::string& data_dir) {
  // The hook state answered to the interface is corrected from what the agent's screen shows.
  terminals::set_agent_screen_classifier([](std::string_view engine, const terminals::ScreenText& screen) {
    return hook_screen_class(agents::classify_agent_screen(engine, screen).screen_class);
  });
  // The classifier is set by now, so it is in place before the first hook can arrive.
  auto port = agents::start_hook_receiver(std::make_shared<terminals::TerminalHookSink>(state.terminals));
  // A failed start is only printed: hook_port keeps its value, and both clean-ups are skipped
  // because they need the port.
  if (!port) {
    std::fprintf(stderr, "the receiver of agents' hooks did not start: %s\n", app_error_message(port.error()).c_str());
    return;
  }
  state.hook_port = *port;
  agents::sweep_stale_hooks_settings(data_dir, *port);
  agents::remove_unserved_hooks_settings(data_dir, *port);
}

}  // namespace zolt::core
