#include <cstdio>

#include "commands/commands.h"

int main() {
  const auto table = zolt::commands::build_command_table();
  std::printf("zoltmirva: %zu commands registered; the window is not built yet\n", table.commands().size());
  return 0;
}
