// Screenshots of a Browser pane handed to agents as files: kept in a screenshots folder of the open
// project (or of the data directory), with a .gitignore, and only the 20 newest kept.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace zolt::browser {

inline constexpr std::size_t kScreenshotMaxBytes = 32 * 1024 * 1024;
inline constexpr std::size_t kScreenshotsKept = 20;
inline constexpr std::string_view kScreenshotsIgnore = "# Screenshots of the Browser pane for agents (ZOLTMIRVA).\n*\n";

// Where screenshots go: `relative` (".zolt/previews" or "previews") beneath `root`.
struct ScreenshotFolder {
  std::string root;
  std::string relative;
};

// The folder for the open workspace's first root, else the data directory's.
ScreenshotFolder screenshot_folder(const std::string* first_root, const std::string& data_dir);

// True for PNG bytes of an acceptable size.
bool is_png_screenshot(std::string_view bytes);

// Stores `png` as "preview-<ms>.png" (or "preview-<ms>-<n>.png" when taken) and answers the file's full
// path. Everything below the root is reached beneath the root's descriptor without following a link,
// so a link planted in the project cannot send the file elsewhere. Failures are InvalidInput.
Result<std::string> save_agent_screenshot(const ScreenshotFolder& folder, std::string_view png, std::int64_t ms);

}  // namespace zolt::browser
