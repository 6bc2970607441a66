/*
 * Starts a command description from its program, with the arguments left empty.
 */
#include "lsp/command_spec.h"

#include <utility>

namespace zolt::lsp {

CommandSpec command_spec_new(std::string program) { return CommandSpec{std::move(program), {}}; }

}  // namespace zolt::lsp
