// The page services joining a pane and a profile's web context: page script, page reports, network
// records, the pane's page log and the downloads of the context.
#include <cstdio>

#include "browser/downloads_watch.h"
#include "browser/network_records.h"
#include "browser/page_log_events.h"
#include "browser/page_log_store.h"
#include "browser/page_script_install.h"
#include "browser/page_services.h"

namespace zolt::browser {

void attach_page_services(const PaneAttach& attach) {
  if (attach.content_manager) {
    add_page_script(attach.content_manager);
    if (attach.page_logs) connect_page_reports(attach.content_manager, attach.pane, attach.page_logs);
  }
  if (!attach.page_logs) return;
  if (attach.web_view) connect_network_records(attach.web_view, attach.pane, attach.page_logs);
  if (auto started = start_dropped_reporter(attach.page_logs); !started) {
    std::fprintf(stderr, "the page log reporter did not start: %s\n", app_error_message(started.error()).c_str());
  }
  attach.page_logs->open_pane(attach.pane);
  emit_preview_event({attach.pane, attach.pane, "zolt.attached", nullptr});
}

void attach_context_services(WebKitWebContext* context, const std::string& downloads_folder) {
  watch_downloads(context, downloads_folder);
}

void detach_page_services(const std::shared_ptr<PageLogStore>& page_logs, const std::string& pane) {
  if (page_logs) page_logs->close_pane(pane);
}

std::shared_ptr<PageLogStore> make_page_log_store() {
  return std::make_shared<PageLogStore>();
}

}  // namespace zolt::browser
