// The one place where what a pane's page did is judged: which records become numbered log lines, which
// reach the interface (under a rate limit), which requests are in flight and when a new document starts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "browser/page_log_store.h"

namespace zolt::browser {

// Records one DevTools-style record (Runtime.consoleAPICalled, Runtime.exceptionThrown and the four
// Network methods) for the pane and answers the event to send, if any. A pane without a log, or a method
// or case the log does not keep, gives nothing and changes nothing. `now` is a monotonic instant taken
// just before the call.
std::optional<PreviewEventRecord> record_page_network(PageLogStore& store, const std::string& pane,
                                                      std::string_view method, const Json& params,
                                                      PageClock::time_point now);

}  // namespace zolt::browser
