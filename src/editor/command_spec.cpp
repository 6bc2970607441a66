/*
 * Builds a command description from a program name, leaving the rest empty.
 */
#include "editor/command_spec.h"

#include <utility>

namespace zolt::editor {

CommandSpec command_spec_new(std::string program) { return CommandSpec{std::move(program), {}}; }

}  // namespace zolt::editor
