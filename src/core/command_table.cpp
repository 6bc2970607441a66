#include "core/command_table.h"

namespace zolt::core {

bool CommandTable::add(Command command) {
  if (find(command.name)) return false;
  m_commands.push_back(std::move(command));
  return true;
}

const Command* CommandTable::find(std::string_view name) const {
  for (const auto& command : m_commands) {
    // Lengths first: most names differ there, and the comparison allocates nothing.
    if (command.name.size() == name.size() && command.name == name) return &command;
  }
  return nullptr;
}

}  // namespace zolt::core
