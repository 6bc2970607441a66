// Putting the page reporter and the page script into a Browser pane's user content manager, and
// connecting the page-report handler that feeds the pane's page log.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "browser/page_log_store.h"

namespace zolt::browser {

// Registers the "zoltReport" handler and adds the page reporter (every frame, the page's own world,
// document start).
void add_page_reporter(WebKitUserContentManager* manager);

// Adds the page script (top frame, world "zoltmirva", document start).
void add_page_script(WebKitUserContentManager* manager);

// Connects "script-message-received::zoltReport" so that each report becomes a page-log record of the
// pane and, when the recorder lets it through, a "preview-event".
void connect_page_reports(WebKitUserContentManager* manager, const std::string& pane,
                          std::shared_ptr<PageLogStore> store);

// What the handler does with one report's text; exposed for tests.
void on_page_report_text(PageLogStore& store, const std::string& pane, std::string_view report);

}  // namespace zolt::browser
