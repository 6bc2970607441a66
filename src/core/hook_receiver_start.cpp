#include "core/hook_receiver_start.h"

#include <cstdio>
#include <memory>

#include "agents/hook_receiver.h"
#include "agents/hook_settings.h"
#include "terminals/terminal_hook_sink.h"

namespace zolt::core {

void start_hook_receiver(AppState& state, const std::string& data_dir) {
  auto port = agents::start_hook_receiver(std::make_shared<terminals::TerminalHookSink>(state.terminals));
  if (!port) {
    std::fprintf(stderr, "the receiver of agents' hooks did not start: %s\n", app_error_message(port.error()).c_str());
    return;
  }
  state.hook_port = *port;
  agents::sweep_stale_hooks_settings(data_dir, *port);
}

}  // namespace zolt::core
