// The framework plugin operations the page may call ("plugin:window|minimize", "plugin:event|listen"…).
#pragma once

#include <string>
#include <string_view>

#include "base/json.h"
#include "platform/invoke.h"

namespace zolt::platform {

struct AppIdentity {
  std::string name;
  std::string version;
  std::string identifier;
};

// Runs one operation that passed the access list; answers through `responder` (main thread).
void run_plugin_operation(std::string_view key, const Json& args, Responder responder);

// Set once at start.
void set_app_identity(AppIdentity identity);

// The event the main window's close request becomes while the page listens for it: the page then
// decides (ask about running sessions, go to the background, or destroy the window itself).
inline constexpr std::string_view kCloseRequestedEvent = "zolt://close-requested";

// Whether the current page has asked to handle the close request; a new page load forgets it, so a
// page that never started (or was replaced) cannot keep the window from closing.
bool page_handles_close();

// The page emits this once its workbench is interactive.
inline constexpr std::string_view kWorkbenchReadyEvent = "zolt://workbench-ready";
void forget_page_close_handler();


}  // namespace zolt::platform
