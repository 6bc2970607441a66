/*
 * Puts two scripts into a pane's content manager and carries the page's messages back to its log.
 * The reporter runs in the page's own world and posts text; the signal handler copies that into a
 * std::string, and on_page_report_text parses it, hands it to the recorder and emits an event if
 * the recorder returns one. The signal connection owns a small context with the pane id and a
 * share in the store.
 */
#include "browser/page_script_install.h"

#include "browser/page_log_events.h"
#include "browser/page_log_recorder.h"
#include "browser/page_log_reports.h"
#include "browser/page_reporter_script.h"
#include "browser/page_script_text.h"

namespace zolt::browser {

namespace {

struct ReportContext {
  std::string pane;
  std::shared_ptr<PageLogStore> store;
};

// GLib calls this when the closure goes away, by disconnection or with the manager, which ends the
// context's share in the store.
void delete_context(gpointer data, GClosure*) {
  delete static_cast<ReportContext*>(data);
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  const auto* context = static_cast<ReportContext*>(data);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (!value) return;
  // The string is newly allocated and must be released with g_free; the copy below lets that
  // happen before any parsing.
  gchar* text = jsc_value_to_string(value);
  if (!text) return;
  const std::string report(text);
  g_free(text);
  on_page_report_text(*context->store, context->pane, report);
}

// A null `world` means the page's own world. WebKit wants a terminated C string, which a
// string_view need not be, hence the copy.
void add_script(WebKitUserContentManager* manager, std::string_view source, WebKitUserContentInjectedFrames frames,
                const char* world) {
  const std::string text(source);
  WebKitUserScript* script =
      world
          ? webkit_user_script_new_for_world(text.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                             nullptr, nullptr)
          : webkit_user_script_new(text.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  // The manager holds its own reference, so the one from creation is given up here.
  webkit_user_script_unref(script);
}

}  // namespace

void add_page_reporter(WebKitUserContentManager* manager) {
  // Without this registration the reporter finds no handler in the page and returns at once.
  webkit_user_content_manager_register_script_message_handler(manager, kPageReportHandler);
  add_script(manager, page_reporter_script(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, nullptr);
}

void add_page_script(WebKitUserContentManager* manager) {
  add_script(manager, page_script_text(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, kPageScriptWorld);
}

void connect_page_reports(WebKitUserContentManager* manager, const std::string& pane,
                          std::shared_ptr<PageLogStore> store) {
  const std::string signal = std::string("script-message-received::") + kPageReportHandler;
  g_signal_connect_data(manager, signal.c_str(), G_CALLBACK(on_script_message),
                        new ReportContext{pane, std::move(store)}, delete_context, GConnectFlags(0));
}

void on_page_report_text(PageLogStore& store, const std::string& pane, std::string_view report) {
  auto record = page_report_record(report);
  if (!record) return;
  auto event = record_page_network(store, pane, record->method, record->params, PageClock::now());
  if (event) emit_preview_event(*event);
}

}  // namespace zolt::browser
