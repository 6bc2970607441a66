// The one-line texts of the page log and the trimming of what the page reported, so that a hostile
// page cannot make a log line or an event grow without bound.
#pragma once

#include <string>

#include "base/json.h"

namespace zolt::browser {

inline constexpr std::size_t kPageLineChars = 600;
inline constexpr std::size_t kPageValueBytes = 4000;
inline constexpr int kPageValueDepth = 16;
inline constexpr std::size_t kPageCallFrames = 5;

// A copy of `value` with texts cut to 4000 bytes (plus "…"), nesting past 16 levels made null, call
// frame lists cut to 5 and async parent stacks removed.
Json trim_page_value(const Json& value, int depth = 0);

// " (at URL:LINE:COL)" from an object's url, lineNumber and columnNumber (0-based); empty without a url.
std::string location_text(const Json& where);

// The line of a Runtime.consoleAPICalled or Runtime.exceptionThrown record (params already trimmed).
std::string console_line(const Json& params);
std::string exception_line(const Json& params);
// The line of a "zolt.requestFailed" record.
std::string request_failed_line(const Json& params);

// Line breaks made blanks, then cut to 600 characters plus "…".
std::string fit_line(std::string text);

}  // namespace zolt::browser
