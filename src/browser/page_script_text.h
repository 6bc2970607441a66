// The scripts a Browser pane's page runs, compiled into the program: the page reporter (page's own world,
// every frame) and the page script (its own world "zoltmirva", top frame).
#pragma once

#include <string_view>

namespace zolt::browser {

inline constexpr const char* kPageScriptWorld = "zoltmirva";
inline constexpr const char* kPageReportHandler = "zoltReport";

std::string_view page_script_text();
std::string_view page_reporter_text();

}  // namespace zolt::browser
