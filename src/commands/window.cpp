#include <fmt/format.h>

#include "commands/registry.h"
#include "core/command_binding.h"
#include "core/window_geometry.h"
#include "platform/application.h"

namespace zolt::commands {

namespace {

// Sets the main view's zoom to 1.2 raised to the level (clamped to -3..6).
Result<Json> window_set_zoom(double level) {
  const auto set = platform::set_main_view_zoom(core::zoom_factor_for_level(level));
  if (!set) {
    if (set.error() == "no main window") return std::unexpected(AppError::internal(set.error()));
    return std::unexpected(AppError::internal(fmt::format("zoom: {}", set.error())));
  }
  return Json();
}

}  // namespace

void register_window_commands(core::CommandTable& table) {
  table.add(core::bind_command("window_set_zoom", core::CommandMode::InHandler, {"level"}, &window_set_zoom));
}

}  // namespace zolt::commands
