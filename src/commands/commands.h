// The program's command table and the state the commands run on.
#pragma once

#include <memory>
#include <string>

#include "base/result.h"
#include "core/app_state.h"
#include "core/command_table.h"
#include "store/connection.h"

namespace zolt::commands {

// Every command whose body exists, each registered by its subsystem's file.
core::CommandTable build_command_table();

// The application state on `data_dir` and the database the set-up hook opened.
Result<std::shared_ptr<AppState>> build_app_state(const std::string& data_dir, store::Connection connection);

// Starts the background threads of the subsystems (the composer driver); a thread that cannot start is
// reported on standard error and the start goes on.
void start_background_services();

// The application state on `data_dir` as the set-up hook builds it, without a window, a lock or repairs
// (the test tool and benchmarks use it).
Result<std::shared_ptr<AppState>> build_headless_state(const std::string& data_dir);

}  // namespace zolt::commands
