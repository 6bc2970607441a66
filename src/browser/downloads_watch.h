// The downloads of a Browser pane profile: every download goes straight into one folder under a free
// name, and its end is told to the interface as "browser-download" {path, error}.
#pragma once

#include <optional>
#include <string>

#include <webkit2/webkit2.h>

namespace zolt::browser {

// The downloads folder of a profile: "downloads" in the data directory when one was set explicitly
// (ZOLT_DATA_DIR), else the user's download folder, else "Downloads" in the home folder.
std::string downloads_folder(const std::optional<std::string>& explicit_data_dir);

// Connects "download-started" of the context; each download then gets its destination, failed and
// finished handlers.
void watch_downloads(WebKitWebContext* context, const std::string& folder);

}  // namespace zolt::browser
