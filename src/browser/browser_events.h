// "browser-event": how a pane tells the interface about its page (address, title, loading, history,
// focus, shortcut keys, new windows, the end of its web process).
#pragma once

#include <string>
#include <string_view>

#include "base/json.h"

namespace zolt::browser {

// Broadcasts {...fields, "pane", "kind"}; "pane" and "kind" win over same-named fields. A failed
// broadcast is dropped.
void emit_browser_event(const std::string& pane, std::string_view kind, Json fields = Json::object());

}  // namespace zolt::browser
