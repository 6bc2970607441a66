// The command table: each command's name, where it runs, and the entry that reads its arguments,
// runs its body and answers.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/invoke.h"
#include "platform/runtime.h"
#include "platform/state_store.h"

namespace zolt::core {

enum class CommandMode {
  Task,       // runs as a task on the runtime; the answer follows whenever it finishes
  InHandler,  // runs on the calling thread before the handler returns
};

// What an entry needs besides the call itself.
struct CommandContext {
  platform::StateStore& states;
  platform::Runtime& runtime;
};

using CommandEntry = std::function<void(platform::Invoke&, const CommandContext&)>;

struct Command {
  std::string name;
  CommandMode mode = CommandMode::Task;
  CommandEntry entry;
};

class CommandTable {
 public:
  // Adds a command; a name added twice keeps its first entry and returns false.
  bool add(Command command);
  // Exact, case-sensitive match of the whole name.
  const Command* find(std::string_view name) const;
  const std::vector<Command>& commands() const { return m_commands; }

 private:
  std::vector<Command> m_commands;
};

}  // namespace zolt::core
