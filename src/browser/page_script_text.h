// The page script a Browser pane's page runs in its own world "zoltmirva" (top frame), compiled into the
// program from page_script.js.
#pragma once

#include <string_view>

namespace zolt::browser {

inline constexpr const char* kPageScriptWorld = "zoltmirva";
inline constexpr const char* kPageReportHandler = "zoltReport";

std::string_view page_script_text();

}  // namespace zolt::browser
