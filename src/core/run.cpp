#include "core/run.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "base/child_guard.h"
#include "base/code_points.h"
#include "base/loopback_budget.h"
#include "base/startup_trace.h"
#include "base/thread.h"
#include "base/unicode.h"
#include "core/background_mode.h"
#include "core/chat_files.h"
#include "core/dictation_start.h"
#include "core/hook_receiver_start.h"
#include "core/voice_receiver_start.h"
#include "core/invoke_handler.h"
#include "core/login_path.h"
#include "core/main_window.h"
#include "core/shut_down.h"
#include "core/single_instance.h"
#include "core/start_up.h"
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
  void leave_background() override { app_background()->leave(); }
};

Result<void> setup_hook(const StateBuilder& build_state, const ServiceStarter& start_services,
                        const std::optional<std::string>& open_path) {
  base::trace_startup_step("set-up begins");
  const std::string data_dir = resolve_data_dir();
  // Hand-over, the data directory's lock, the database and the crash repairs; may end the process.
  OpenedDataDir opened = open_data_dir(data_dir, open_path, native_database_dialogs());
  base::trace_startup_step("data directory and database open");

  start_instance_listener(data_dir, std::make_shared<WindowInstanceHost>());
  (void)base::start_thread("zolt-files-prune", [folder = chat_files_folder(data_dir)] { prune_chat_files(folder); });

  const WindowSettings settings = read_window_settings(opened.connection);
  window_bounds_tracker().seed(settings.bounds);
  platform::install_gtk_dialogs();
  base::trace_startup_step("window settings read");
  // The window is made first because WebKit's own processes take the longest to start, and they start
  // with it, while the state and the services below are built. The page still finds everything it may
  // call: its requests are served by this thread's loop, which runs again only when this set-up is over.
  TRY(create_main_window(settings.bounds, window_theme_from_setting(settings.theme), webview_data_dir()));

  auto state = TRY(build_state(data_dir, std::move(opened.connection)));
  {
    std::lock_guard lock(state->startup_path_lock);
    state->startup_path = open_path;
    state->data_dir_notice = opened.notice;
  }
  platform::app_states().manage(state);
  base::trace_startup_step("application state built");
  start_hook_receiver(*state, data_dir);
  start_voice_receiver(*state, data_dir);
  start_dictation(state, data_dir);
  // The receivers (hooks, browser tools, voice), the update checker, dictation and the composer driver
  // start here, in that order, as each becomes part of the program.
  if (start_services) start_services();
  base::trace_startup_step("receivers and services started");
  apply_saved_zoom(*state);
  return {};
}

}  // namespace

std::optional<std::string> open_path_argument(int argc, char** argv) {
  std::optional<std::string> chosen;
  bool decided = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument(argv[i]);
    if (!argument.empty() && argument.front() == '-') continue;
    // The first argument that is not an option decides, even when it is empty or not UTF-8.
    decided = true;
    if (base::is_valid_utf8(argument)) chosen = std::string(argument);
    break;
  }
  if (!decided) {
    if (const char* path = std::getenv("ZOLT_OPEN_PATH"); path && base::is_valid_utf8(path)) chosen = std::string(path);
  }
  if (!chosen || base::trim_unicode_white_space(*chosen).empty()) return std::nullopt;
  return chosen;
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

void run(int argc, char** argv, CommandTable table, StateBuilder build_state, ServiceStarter start_services) {
  base::trace_startup_step("program entered");
  // Before any thread exists (the supervisor is forked) and before the first child (the login shell).
  if (auto guard = base::start_child_guard(); !guard) {
    std::fprintf(stderr, "Could not start the child-process guard: %s\n", app_error_message(guard.error()).c_str());
  }
  // A desktop's soft limit of 1,024 descriptors is one local crowd of connections away from failed
  // saves; the loopback services hold a bounded share of the raised limit (loopback_budget.h).
  base::raise_descriptor_limit();
  if (!std::getenv("ZOLT_KEEP_PATH")) capture_login_path();
  base::trace_startup_step("login path captured");
  apply_rendering_workaround();

  // The context is built on a thread with a large stack, as the framework requires of it.
  std::optional<std::expected<web::ApplicationContext, std::string>> context;
  auto built = base::run_on_thread_with_stack(
      "zolt-context", kContextStack, [&] { context = web::build_application_context(web::embedded_asset_table()); });
  if (!built) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
    std::exit(101);
  }
  if (!context || !*context) {
    std::fprintf(stderr, "the generated framework context failed during its creation: %s\n",
                 context ? context->error().c_str() : "no context");
    std::exit(101);
  }
  base::trace_startup_step("application context built");
  // Both live until the process ends; the loop's callbacks refer to them.
  static const web::ApplicationContext* app_context = new web::ApplicationContext(std::move(**context));
  static const CommandTable* commands = new CommandTable(std::move(table));
  static platform::Runtime* runtime = new platform::Runtime();

  platform::FrameworkHooks hooks;
  hooks.setup = [build_state = std::move(build_state), start_services = std::move(start_services),
                 open_path = open_path_argument(argc, argv)] {
    return setup_hook(build_state, start_services, open_path);
  };
  hooks.on_window_event = on_window_event;
  hooks.invoke_handler = [](platform::Invoke invoke) {
    static const CommandContext command_context{platform::app_states(), *runtime};
    return handle_invoke(std::move(invoke), *commands, command_context);
  };
  hooks.on_run_event = [](platform::RunEventKind kind) {
    if (kind == platform::RunEventKind::Exit) shut_down(platform::app_states().get<AppState>());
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
