// The program's start: environment, framework hooks, context, window; hands the main thread to the loop.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "core/app_state.h"
#include "core/command_table.h"
#include "store/connection.h"

namespace zolt::core {

// Builds the application state on the data directory and the database the set-up hook opened.
using StateBuilder =
    std::function<Result<std::shared_ptr<AppState>>(const std::string& data_dir, store::Connection connection)>;

// Starts the subsystems' background threads once AppState is registered (they find it in the
// framework's state store).
using ServiceStarter = std::function<void()>;

// Never returns: the process ends with the event loop's exit code.
[[noreturn]] void run(int argc, char** argv, CommandTable table, StateBuilder build_state,
                      ServiceStarter start_services = {});

// Sets WEBKIT_DISABLE_DMABUF_RENDERER=1 when `nvidia_path` exists and the variable is absent.
void apply_rendering_workaround(const char* nvidia_path = "/proc/driver/nvidia");

// The folder named at start: the first argument that is empty or does not begin with "-" decides;
// only when none does, ZOLT_OPEN_PATH. A blank choice (or one that is not UTF-8) gives nothing.
std::optional<std::string> open_path_argument(int argc, char** argv);

// ZOLT_DATA_DIR, else the per-user application data folder.
std::string resolve_data_dir();

// The web view's own data folder: "webview" in ZOLT_DATA_DIR when that is set, else nothing (the
// web engine's default place).
std::optional<std::string> webview_data_dir();

}  // namespace zolt::core
