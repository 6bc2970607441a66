#include "core/run.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "base/thread.h"
#include "core/invoke_handler.h"
#include "core/login_path.h"
#include "core/main_window.h"
#include "core/single_instance.h"
#include "platform/application.h"
#include "platform/gtk_dialogs.h"
#include "platform/runtime.h"
#include "web/app_config.h"
#include "web/asset_serving.h"

namespace zolt::core {

namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

bool has_flag(int argc, char** argv, const char* flag) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], flag) == 0) return true;
  }
  return false;
}

// What the single-instance listener needs of the window layer.
class WindowInstanceHost : public InstanceHost {
 public:
  bool has_main_window() override { return platform::main_window_exists(); }
  void leave_background() override { platform::present_main_window(); }
};

std::string& running_data_dir() {
  static std::string dir;
  return dir;
}

Result<void> setup_hook(const StateBuilder& build_state, const std::optional<std::string>& open_path) {
  const std::string data_dir = resolve_data_dir();
  // A second start with the same data directory hands its folder over and ends here.
  if (knock_running_instance(data_dir, open_path)) std::exit(0);
  std::error_code ec;
  std::filesystem::create_directories(data_dir, ec);
  auto state = TRY(build_state(data_dir));
  running_data_dir() = data_dir;
  start_instance_listener(data_dir, std::make_shared<WindowInstanceHost>());
  platform::app_states().manage(state);
  window_bounds_tracker().seed(read_window_settings(*state).bounds);
  platform::install_gtk_dialogs();
  TRY(create_main_window(read_window_settings(*state).bounds, load_window_theme(*state), webview_data_dir()));
  apply_saved_zoom(*state);
  return {};
}

}  // namespace

std::optional<std::string> open_path_argument(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] != '-') return std::string(argv[i]);
  }
  if (const char* path = std::getenv("ZOLT_OPEN_PATH"); path && *path) return std::string(path);
  return std::nullopt;
}

void apply_rendering_workaround(const char* nvidia_path) {
  if (std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER")) return;
  struct stat info{};
  if (::stat(nvidia_path, &info) == 0) ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
}

std::optional<std::string> webview_data_dir() {
  const char* dir = std::getenv("ZOLT_DATA_DIR");
  if (!dir) return std::nullopt;
  return std::string(dir) + "/webview";
}

std::string resolve_data_dir() {
  // Taken exactly as given: a chosen data directory is the caller's business.
  if (const char* dir = std::getenv("ZOLT_DATA_DIR")) return dir;
  std::string base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home ? home : "") + "/.local/share";
  }
  return base + "/" + web::kApplicationId;
}

void run(int argc, char** argv, CommandTable table, StateBuilder build_state) {
  if (!std::getenv("ZOLT_KEEP_PATH")) capture_login_path();
  apply_rendering_workaround();

  // The context is built on a thread with a large stack, as the framework requires of it.
  std::optional<std::expected<web::ApplicationContext, std::string>> context;
  auto built = base::run_on_thread_with_stack("zolt-context", kContextStack,
                                              [&] { context = web::build_application_context(web::embedded_asset_table()); });
  if (!built) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
    std::exit(101);
  }
  if (!context || !*context) {
    std::fprintf(stderr, "the generated framework context failed during its creation: %s\n",
                 context ? context->error().c_str() : "no context");
    std::exit(101);
  }
  // Both live until the process ends; the loop's callbacks refer to them.
  static const web::ApplicationContext* app_context = new web::ApplicationContext(std::move(**context));
  static const CommandTable* commands = new CommandTable(std::move(table));
  static platform::Runtime* runtime = new platform::Runtime();

  platform::FrameworkHooks hooks;
  hooks.setup = [build_state = std::move(build_state), open_path = open_path_argument(argc, argv)] {
    return setup_hook(build_state, open_path);
  };
  hooks.on_window_event = on_window_event;
  hooks.invoke_handler = [](platform::Invoke invoke) {
    static const CommandContext command_context{platform::app_states(), *runtime};
    return handle_invoke(std::move(invoke), *commands, command_context);
  };
  hooks.on_run_event = [](platform::RunEventKind kind) {
    // Later starts must not knock at an instance that is going away.
    if (kind == platform::RunEventKind::Exit && !running_data_dir().empty()) release_instance(running_data_dir());
  };
  hooks.access_check = [](std::string_view key, const platform::CallerInfo& caller) {
    return app_context->access_list.check(
        key, web::CallerPage{caller.local, caller.url, caller.webview_label, caller.window_label});
  };
  hooks.serve_asset = [](std::string_view url, std::string_view origin) {
    auto answer = web::serve_app_asset(*app_context->assets, url, origin);
    return platform::SchemeResponse{answer.status, std::move(answer.headers), std::move(answer.body)};
  };
  hooks.app_name = web::kProductName;
  hooks.app_version = web::app_version();
  hooks.app_identifier = web::kApplicationId;
  hooks.automation = has_flag(argc, argv, "--automation");
  platform::run_application(std::move(hooks), argc, argv);
}

}  // namespace zolt::core
