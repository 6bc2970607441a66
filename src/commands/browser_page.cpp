// The page side of the Browser pane's commands: screenshots handed to agents as files.
#include <optional>
#include <string>

#include "base/base64.h"
#include "base/time.h"
#include "browser/agent_screenshots.h"
#include "commands/registry.h"
#include "core/command_binding.h"

namespace zolt::commands {

namespace {

// Stores a PNG screenshot of a pane in the project's screenshots folder (.zolt/previews of the first
// root, else previews in the data directory) and answers the file's path.
Result<std::string> preview_save_shot(AppState& state, std::string data) {
  const auto bytes = base::base64_decode(data);
  if (!bytes) return std::unexpected(AppError::invalid_input("the screenshot is not base64"));
  const auto roots = workspace_roots(state);
  const std::string* first_root = roots && !roots->empty() ? &roots->front() : nullptr;
  const auto folder = browser::screenshot_folder(first_root, state.data_dir);
  // The time is read before the image is examined, so the name says when the call came.
  const std::int64_t ms = base::now_ms_clamped();
  return browser::save_agent_screenshot(folder, *bytes, ms);
}

}  // namespace

void register_browser_page_commands(core::CommandTable& table) {
  using core::bind_command;
  using core::CommandMode;
  table.add(bind_command("preview_save_shot", CommandMode::Task, {"data"}, &preview_save_shot));
}

}  // namespace zolt::commands
