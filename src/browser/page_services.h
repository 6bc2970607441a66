// The hook points through which the page log, the page script, network records and downloads join a
// pane and a profile's web context. The pane code calls them at fixed moments; their bodies belong to
// those services. All run on the GTK main thread.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

namespace zolt::browser {

// The page logs of every pane (console messages, exceptions, requests); one per process, held by the
// application state and by each pane's handlers. May be null where no store was made.
class PageLogStore;

// What a new pane hands to the page services.
struct PaneAttach {
  std::string pane;
  WebKitWebView* web_view = nullptr;
  // The pane's own manager. The "zoltReport" message handler is already registered on it and the page
  // reporter script already added, both in the page's own world; the services connect
  // "script-message-received::zoltReport", add the page script in its own world, connect
  // "resource-load-started", start the pane's page log and announce it.
  WebKitUserContentManager* content_manager = nullptr;
  std::shared_ptr<PageLogStore> page_logs;
};

// Called once for each new pane, after it is in the pane table and before it is placed or navigated.
void attach_page_services(const PaneAttach& attach);

// Called once for each profile's web context when it is made, with the folder its downloads go to.
void attach_context_services(WebKitWebContext* context, const std::string& downloads_folder);

// Called when a pane closes, before its entry leaves the table: its page log leaves the store.
void detach_page_services(const std::shared_ptr<PageLogStore>& page_logs, const std::string& pane);

// The store the application state holds; made once with the state.
std::shared_ptr<PageLogStore> make_page_log_store();

}  // namespace zolt::browser
