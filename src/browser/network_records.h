// A Browser pane's network activity as DevTools-style Network records for its page log: one record when
// a load starts, when its response arrives, when it fails and when it ends.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <string>

#include "browser/page_log_store.h"

namespace zolt::browser {

// Connects "resource-load-started" of the pane's web view; each load then carries its own handlers.
void connect_network_records(WebKitWebView* view, const std::string& pane, std::shared_ptr<PageLogStore> store);

// "r" and the next number of the process-wide request counter (r1 first).
std::string next_request_id();

}  // namespace zolt::browser
