// The page reporter's messages (console errors, warnings, failed assertions, uncaught exceptions and
// unhandled rejections) turned into DevTools-style records for the page log.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace zolt::browser {

// A report above this size is dropped unread: the page side caps its own reports well below it, so a
// larger one is a page writing to the handler directly.
inline constexpr std::size_t kPageReportBytes = 65536;
inline constexpr std::size_t kPageReportArgs = 20;

struct PageRecord {
  std::string method;
  Json params;
};

// The record of one report's JSON text: Runtime.consoleAPICalled or Runtime.exceptionThrown; nothing for
// a report that is too long, malformed, of another kind or level, or without an args list. The caps of
// the page side are applied again here, since the page can post anything it likes.
std::optional<PageRecord> page_report_record(std::string_view report);

// The call frame {url, lineNumber, columnNumber} (0-based) of a stack line "name@address:line:col", or
// nothing when the line does not hold one.
std::optional<Json> stack_line_frame(std::string_view line);

}  // namespace zolt::browser
