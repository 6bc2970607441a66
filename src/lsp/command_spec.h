// The description of a child process to start: the program as given and the arguments callers append.
#pragma once

#include <string>
#include <vector>

namespace zolt::lsp {

struct CommandSpec {
  std::string program;
  std::vector<std::string> args;
};

// The program text unchanged and no arguments yet.
CommandSpec command_spec_new(std::string program);

}  // namespace zolt::lsp
