// The script that makes each page of a pane report its console errors and warnings, failed assertions,
// uncaught exceptions and unhandled rejections to the "zoltReport" message handler.
#pragma once

#include <string_view>

namespace zolt::browser {

// Runs in every frame, in the page's own world, before the page's scripts; installs once per window.
std::string_view page_reporter_script();

}  // namespace zolt::browser
