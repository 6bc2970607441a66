// The downloads of a Browser pane profile: every download goes straight into one folder under a free
// name, and its end is told to the interface as "browser-download" {path, error}.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace zolt::browser {

// Connects "download-started" of the context; each download then gets its destination, failed and
// finished handlers.
void watch_downloads(WebKitWebContext* context, const std::string& folder);

}  // namespace zolt::browser
