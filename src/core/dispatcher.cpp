#include "core/dispatcher.h"

#include <memory>

namespace zolt::core {

std::atomic<bool> g_device_flow_cancel{false};

bool dispatch_command(platform::Invoke invoke, const CommandTable& table, const CommandContext& context) {
  const std::string_view name = invoke.message.command;
  // Cancelling a device flow must work even while every worker is busy, so it never waits for one.
  if (name == "github_connect_cancel") {
    g_device_flow_cancel.exchange(true);
    invoke.responder.resolve(Json());
    return true;
  }
  const Command* command = table.find(name);
  if (!command) return false;
  if (command->mode == CommandMode::InHandler) {
    command->entry(invoke, context);
    return true;
  }
  auto call = std::make_shared<platform::Invoke>(std::move(invoke));
  // The table outlives every task: it is built once and kept until the process ends.
  context.runtime.spawn([command, call, &context] { command->entry(*call, context); });
  return true;
}

}  // namespace zolt::core
