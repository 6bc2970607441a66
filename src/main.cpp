/*
 * Builds the command table and passes it, with two start-up functions, to the core.
 */
#include "commands/commands.h"
#include "core/run.h"

int main(int argc, char** argv) {
  zolt::core::run(argc, argv, zolt::commands::build_command_table(), zolt::commands::build_app_state,
                  zolt::commands::start_background_services);
}
