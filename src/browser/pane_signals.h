// The handlers connected to each pane's web view: address, title, loading and history events, the
// navigation status, the refusal of file: pages, new windows, application shortcuts, focus, and the end
// of the page's web process.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "browser/page_services.h"
#include "browser/pane_status.h"

namespace zolt::browser {

// Connects every handler to a new pane view. Each keeps its own copy of what it needs, released when
// the view goes.
void connect_pane_signals(WebKitWebView* web_view, const std::string& pane, std::shared_ptr<PaneStatus> status,
                          std::shared_ptr<PageLogStore> page_logs);

// The navigation policy of panes and their pop-ups: a navigation to a file: address is ignored (TRUE).
gboolean refuse_file_navigation(WebKitWebView* web_view, WebKitPolicyDecision* decision,
                                WebKitPolicyDecisionType type, gpointer);

// Whether the navigation policy refuses an address: it begins with "file:" after leading white space,
// in any letter case.
bool is_file_address(std::string_view address);

}  // namespace zolt::browser
