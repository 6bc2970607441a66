/*
 * Translates WebKit's resource signals into Network records and stores them in the pane's page
 * log. The start of a load takes a new request id, writes the first record and connects the
 * response, failure and finish handlers to that resource. Each handler carries its own copy of the
 * pane, store and id, so later records can be matched to the first by requestId. Every record goes
 * through one function, which also emits a preview event when the log hands one back.
 */
#include "browser/network_records.h"

#include <atomic>
#include <chrono>
#include <cmath>

#include "base/unicode.h"
#include "browser/page_log_events.h"
#include "browser/page_log_recorder.h"

namespace zolt::browser {

namespace {

// Holds the last number given out. Relaxed order is enough, since ids only have to differ and no
// other data is published through the counter.
std::atomic<std::uint64_t> request_counter{0};

struct PaneContext {
  std::string pane;
  std::shared_ptr<PageLogStore> store;
};

struct RequestContext {
  PaneContext pane;
  std::string id;
  std::string type;
};

// T must be the exact type allocated at the connect call, because the pointer arrives untyped.
template <typename T>
void delete_data(gpointer data, GClosure*) {
  delete static_cast<T*>(data);
}

// JSON has no form for infinity or NaN, so these become null.
Json finite_or_null(double value) {
  return std::isfinite(value) ? Json(value) : Json();
}

// Seconds since 1970 with a fraction; a system clock set before 1970 gives 0.
double wall_seconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count()) / 1e9;
}

// Counts from an arbitrary start, so only differences mean something. The start record has both
// clocks: with wallTime 1000 and timestamp 50, a finish at timestamp 52.5 happened at wall time
// 1002.5.
double monotonic_seconds() {
  return static_cast<double>(g_get_monotonic_time()) / 1e6;
}

// The log may answer without an event; the preview is then told nothing.
void record(const PaneContext& context, const char* method, const Json& params) {
  auto event = record_page_network(*context.store, context.pane, method, params, PageClock::now());
  if (event) emit_preview_event(*event);
}

// The error's message up to its first byte that is not valid UTF-8.
std::string message_of(const GError* error) {
  const std::string text = error && error->message ? error->message : "";
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t step = base::utf8_sequence_length(text, pos);
    if (step == 0) break;
    pos += step;
  }
  return text.substr(0, pos);
}

void on_resource_response(WebKitWebResource* resource, GParamSpec*, gpointer data) {
  const auto* context = static_cast<RequestContext*>(data);
  WebKitURIResponse* response = webkit_web_resource_get_response(resource);
  // The property can be notified while it holds no response, and there is nothing to record then.
  if (!response) return;
  const char* uri = webkit_uri_response_get_uri(response);
  Json params = Json::object();
  params["requestId"] = context->id;
  params["type"] = context->type;
  params["response"] =
      Json{{"status", webkit_uri_response_get_status_code(response)}, {"statusText", ""}, {"url", uri ? uri : ""}};
  record(context->pane, "Network.responseReceived", params);
}

void on_resource_failed(WebKitWebResource*, GError* error, gpointer data) {
  const auto* context = static_cast<RequestContext*>(data);
  static const GQuark network_error = g_quark_from_static_string("WebKitNetworkError");
  // Error codes are unique only within their domain, so both are compared: the same number from
  // another domain is not a cancelled load.
  const bool canceled = error && error->domain == network_error && error->code == WEBKIT_NETWORK_ERROR_CANCELLED;
  Json params = Json::object();
  params["requestId"] = context->id;
  params["type"] = context->type;
  params["errorText"] = message_of(error);
  params["canceled"] = canceled;
  record(context->pane, "Network.loadingFailed", params);
}

void on_resource_finished(WebKitWebResource*, gpointer data) {
  const auto* context = static_cast<RequestContext*>(data);
  Json params = Json::object();
  params["requestId"] = context->id;
  params["timestamp"] = finite_or_null(monotonic_seconds());
  record(context->pane, "Network.loadingFinished", params);
}

void on_resource_load_started(WebKitWebView* view, WebKitWebResource* resource, WebKitURIRequest* request,
                              gpointer data) {
  const auto* context = static_cast<PaneContext*>(data);
  const std::string id = next_request_id();
  // The view's main resource is the page itself and is recorded as "Document" in frame "main";
  // other loads are "Other" in frame "sub".
  const bool main = webkit_web_view_get_main_resource(view) == resource;
  const std::string type = main ? "Document" : "Other";
  const char* uri = webkit_uri_request_get_uri(request);
  const char* method = webkit_uri_request_get_http_method(request);
  Json params = Json::object();
  params["requestId"] = id;
  params["request"] = Json{{"url", uri ? uri : ""}, {"method", method ? method : "GET"}};
  params["type"] = type;
  params["frameId"] = main ? "main" : "sub";
  params["wallTime"] = finite_or_null(wall_seconds());
  params["timestamp"] = finite_or_null(monotonic_seconds());
  params["initiator"] = Json{{"type", "other"}};
  record(*context, "Network.requestWillBeSent", params);
  // A new RequestContext is made for each signal, since each closure deletes its own. The copies
  // also keep the store alive for as long as the resource has its handlers.
  const auto connect = [&](const char* signal, GCallback callback, std::string request_type) {
    g_signal_connect_data(resource, signal, callback, new RequestContext{*context, id, std::move(request_type)},
                          delete_data<RequestContext>, GConnectFlags(0));
  };
  connect("notify::response", G_CALLBACK(on_resource_response), type);
  connect("failed", G_CALLBACK(on_resource_failed), type);
  // The finish record has no type member, so none is passed.
  connect("finished", G_CALLBACK(on_resource_finished), "");
}

}  // namespace

// fetch_add answers the value before the addition, hence the + 1: the first call turns 0 into
// "r1". Concurrent callers get different ids.
std::string next_request_id() {
  return "r" + std::to_string(request_counter.fetch_add(1, std::memory_order_relaxed) + 1);
}

void connect_network_records(WebKitWebView* view, const std::string& pane, std::shared_ptr<PageLogStore> store) {
  g_signal_connect_data(view, "resource-load-started", G_CALLBACK(on_resource_load_started),
                        new PaneContext{pane, std::move(store)}, delete_data<PaneContext>, GConnectFlags(0));
}

}  // namespace zolt::browser
