// Sending the page log's records to the interface as "preview-event", and the thread "browser-dropped"
// that reports, once a second, how many records the rate limit withheld.
#pragma once

#include <chrono>
#include <memory>

#include "base/result.h"
#include "browser/page_log_store.h"

namespace zolt::browser {

// Broadcasts "preview-event" {pane, session, method, params}; a failed broadcast is ignored.
void emit_preview_event(const PreviewEventRecord& record);

// One scan: the "zolt.dropped" records of every pane with withheld records, sent after the lock is let go.
void report_dropped_records_once(PageLogStore& store);

// Starts the detached thread "browser-dropped" the first time it is called in the process (later calls
// do nothing); it scans the store every `period` for as long as the process runs.
Result<void> start_dropped_reporter(std::shared_ptr<PageLogStore> store,
                                    std::chrono::milliseconds period = std::chrono::seconds(1));

}  // namespace zolt::browser
