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


}  // namespace zolt::platform
