/*
 * Decides what each DevTools-style record means for a pane's log: which become a stored line,
 * which also go out as an event, and which only update the table of pending requests. A request is
 * remembered when it is sent and taken out again when it finishes, fails or gets an error status,
 * so that the failure can name its address, method and initiator. record_page_network runs all of
 * this inside with_pane, because the pending table, the rate window and the sequence numbers are
 * shared. The event is handed back to the caller, not sent from here.
 */
#include "browser/page_log_recorder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/json_member.h"
#include "base/time.h"
#include "browser/page_log_lines.h"
#include "browser/page_log_redact.h"

namespace zolt::browser {

namespace {

std::string text_or(const Json& object, const char* key, std::string fallback) {
  const Json* value = json_member(object, key);
  return value && value->is_string() ? value->get<std::string>() : fallback;
}

double recorder_number_or_zero(const Json* value) {
  return value && value->is_number() ? value->get<double>() : 0.0;
}

// JSON has no form for infinity or NaN, so such a result becomes null.
Json recorder_finite_or_null(double value) {
  return std::isfinite(value) ? Json(value) : Json();
}

Json copy_or_null(const Json& object, const char* key) {
  const Json* value = json_member(object, key);
  return value ? *value : Json();
}

// Query and fragment are cut off first, so "/favicon.ico?v=2" and "/icons/favicon.ico" match while
// "/favicon.ico.png" does not.
bool is_favicon(const std::string& url) {
  const std::string path = url.substr(0, url.find_first_of("?#"));
  static constexpr std::string_view kFavicon = "/favicon.ico";
  return path.size() >= kFavicon.size() && path.compare(path.size() - kFavicon.size(), kFavicon.size(), kFavicon) == 0;
}

// The first call frame is preferred because it names the script position that caused the request;
// failing that, the initiator's own url is used, and null when there is neither. Line and column
// are copied as they came, still counted from 0.
Json initiator_of(const Json& params) {
  const Json* initiator = json_member(params, "initiator");
  if (!initiator) return nullptr;
  const Json* stack = json_member(*initiator, "stack");
  const Json* frames = stack ? json_member(*stack, "callFrames") : nullptr;
  if (frames && frames->is_array() && !frames->empty()) {
    const Json& frame = (*frames)[0];
    Json out = Json::object();
    out["url"] = copy_or_null(frame, "url");
    out["lineNumber"] = copy_or_null(frame, "lineNumber");
    out["columnNumber"] = copy_or_null(frame, "columnNumber");
    return out;
  }
  const Json* url = json_member(*initiator, "url");
  if (url && url->is_string() && !url->get_ref<const std::string&>().empty()) {
    Json out = Json::object();
    out["url"] = *url;
    out["lineNumber"] = copy_or_null(*initiator, "lineNumber");
    out["columnNumber"] = copy_or_null(*initiator, "columnNumber");
    return out;
  }
  return nullptr;
}

// The common fields of a failure of a known request.
Json request_failed_params(const PendingRequest& request, const Json& params) {
  Json out = Json::object();
  out["url"] = request.url;
  out["method"] = request.method;
  out["type"] = request.type;
  out["initiator"] = request.initiator;
  const Json* timestamp = json_member(params, "timestamp");
  // The timestamps serve only for the time elapsed since sending, which is added to the wall time
  // in seconds: wall time 1000.5 with timestamps 20 and 20.25 gives 1000750 ms. A wall time of 0
  // means it was missing, and the current clock is used instead.
  if (timestamp && timestamp->is_number() && request.wall_time > 0) {
    const double elapsed = std::max(timestamp->get<double>() - request.timestamp, 0.0);
    out["time"] = recorder_finite_or_null(std::round((request.wall_time + elapsed) * 1000));
  } else {
    out["time"] = static_cast<double>(base::now_ms_clamped());
  }
  return out;
}

// Moves the entry out and erases it, so a second record with the same id finds nothing. This is
// what keeps an error status followed by a failed load from being logged twice.
std::optional<PendingRequest> pending_take(PaneLog& log, const Json& params) {
  const Json* id = json_member(params, "requestId");
  if (!id || !id->is_string()) return std::nullopt;
  const auto found = log.pending.find(id->get<std::string>());
  if (found == log.pending.end()) return std::nullopt;
  PendingRequest request = std::move(found->second);
  log.pending.erase(found);
  return request;
}

// Stores the line and applies the rate limit; answers whether the event goes out.
bool store_line(PageLogStore& store, PaneLog& log, std::string text, PageClock::time_point now) {
  const std::uint64_t sequence = store.next_sequence_locked();
  // The line is kept even when its event is withheld below. Secrets are redacted before the cut to
  // length, since a secret cut in half might no longer be recognised.
  append_page_line(log, {sequence, fit_line(redact_secrets(text))});
  // The window starts with the first event and lasts one second; it does not slide. The event that
  // opens a new window is already counted, hence 1.
  if (!log.window_start || now - *log.window_start >= std::chrono::seconds(1)) {
    log.window_start = now;
    log.window_count = 1;
    return true;
  }
  if (log.window_count < kPageLogEventsPerWindow) {
    ++log.window_count;
    return true;
  }
  // Counts withheld events, not lost lines; the dropped-records reporter tells the interface about
  // them.
  ++log.dropped;
  return false;
}

// An event to send: its method name and its parameters.
struct Outcome {
  std::string method;
  Json params;
};

std::optional<Outcome> request_will_be_sent(PageLogStore& store, PaneLog& log, const Json& params) {
  const Json* redirect = json_member(params, "redirectResponse");
  const Json* frame = json_member(params, "frameId");
  // A new page is a document request of the main frame that is not a redirect. Embedded frames
  // fail the frame test, and a later hop of a redirect belongs to a navigation already announced.
  const bool new_document = text_or(params, "type", "") == "Document" && frame && frame->is_string() &&
                            frame->get_ref<const std::string&>() == log.main_frame_id &&
                            (!redirect || redirect->is_null());
  if (new_document) {
    // Must come before the request is entered below, or the new document's own entry would be
    // wiped. Requests of the previous page are forgotten, so their later loadingFailed records
    // yield nothing.
    log.pending.clear();
    log.window_start.reset();
    log.window_count = 0;
    log.dropped = 0;
    // Taken before the new page has stored a line, so the mark separates its lines from the older
    // ones.
    log.document_mark = store.sequence();
  }
  const Json* id = json_member(params, "requestId");
  if (id && id->is_string()) {
    const std::string key = id->get<std::string>();
    // Bounds the table by dropping all entries when a new id arrives at the limit; an id already
    // present only replaces its entry and clears nothing.
    if (log.pending.size() >= kPageLogPending && !log.pending.contains(key)) log.pending.clear();
    static const Json none = nullptr;
    const Json* request_found = json_member(params, "request");
    const Json& request = request_found ? *request_found : none;
    PendingRequest entry;
    entry.url = text_or(request, "url", "");
    entry.method = text_or(request, "method", "GET");
    entry.type = text_or(params, "type", "Other");
    entry.initiator = initiator_of(params);
    entry.wall_time = recorder_number_or_zero(json_member(params, "wallTime"));
    entry.timestamp = recorder_number_or_zero(json_member(params, "timestamp"));
    // A redirect arrives under the same id, so the entry then describes the latest hop.
    log.pending.insert_or_assign(key, std::move(entry));
  }
  // Other requests are only remembered. The document event does not pass through store_line, so it
  // adds no line and uses none of the rate limit.
  if (!new_document) return std::nullopt;
  Json event = Json::object();
  const Json* request = json_member(params, "request");
  event["url"] = request ? copy_or_null(*request, "url") : Json();
  return Outcome{"zolt.document", std::move(event)};
}

std::optional<Json> response_failure_params(PaneLog& log, const Json& params) {
  const Json* id = json_member(params, "requestId");
  if (!id || !id->is_string()) return std::nullopt;
  static const Json none = nullptr;
  const Json* response_found = json_member(params, "response");
  const Json& response = response_found ? *response_found : none;
  Json out;
  if (auto request = pending_take(log, params)) {
    // The entry is already taken out, so a missing favicon that the browser asked for by itself
    // stays silent for a following loadingFailed too.
    if (request->type == "Other" && is_favicon(request->url)) return std::nullopt;
    out = request_failed_params(*request, params);
  } else {
    // An error response is reported even when its request is unknown, for example after the table
    // was cleared; the method is then assumed to be GET and the time is the current one.
    out = Json::object();
    out["url"] = copy_or_null(response, "url");
    out["method"] = "GET";
    out["type"] = text_or(params, "type", "Other");
    out["time"] = base::now_ms_clamped();
    out["initiator"] = nullptr;
  }
  out["status"] = copy_or_null(response, "status");
  out["statusText"] = text_or(response, "statusText", "");
  return out;
}

std::optional<Json> loading_failed_params(PaneLog& log, const Json& params) {
  // Taken out before the cancel test, so that cancelled loads leave the table as well. Unlike an
  // error response, a failure without a known request is not reported.
  auto request = pending_take(log, params);
  if (!request) return std::nullopt;
  const Json* canceled = json_member(params, "canceled");
  const std::string error = text_or(params, "errorText", "");
  // A load that was cancelled or aborted is not treated as a failure of the page.
  if ((canceled && canceled->is_boolean() && canceled->get<bool>()) || error == "net::ERR_ABORTED") return std::nullopt;
  Json out = request_failed_params(*request, params);
  out["errorText"] = error;
  if (const Json* blocked = json_member(params, "blockedReason"); blocked && blocked->is_string())
    out["blockedReason"] = *blocked;
  if (const Json* cors = json_member(params, "corsErrorStatus")) {
    // Lifted out of its nested object to the flat name that request_failed_line reads.
    if (const Json* reason = json_member(*cors, "corsError"); reason && reason->is_string()) out["corsError"] = *reason;
  }
  return out;
}

bool is_error_status(const Json& params) {
  const Json* response = json_member(params, "response");
  const Json* status = response ? json_member(*response, "status") : nullptr;
  if (!status) return false;
  // Status 400 counts as an error and 399 does not. Unsigned values are compared as such, so a
  // huge one cannot turn negative.
  if (status->is_number_unsigned()) return status->get<std::uint64_t>() > 399;
  return status->is_number_integer() && status->get<std::int64_t>() > 399;
}

// Judges the record for one pane, under the store's lock.
std::optional<Outcome> judge(PageLogStore& store, PaneLog& log, std::string_view method, const Json& params,
                             PageClock::time_point now) {
  if (method == "Network.requestWillBeSent") return request_will_be_sent(store, log, params);
  if (method == "Network.loadingFinished") {
    // Only the removal matters here; the request that comes back is dropped.
    pending_take(log, params);
    return std::nullopt;
  }
  if (method == "Network.responseReceived" || method == "Network.loadingFailed") {
    // A good status returns before the request is taken out, because its body can still fail and
    // loadingFailed then needs the entry.
    if (method == "Network.responseReceived" && !is_error_status(params)) return std::nullopt;
    auto failure = method == "Network.responseReceived" ? response_failure_params(log, params)
                                                        : loading_failed_params(log, params);
    if (!failure) return std::nullopt;
    if (!store_line(store, log, request_failed_line(*failure), now)) return std::nullopt;
    return Outcome{"zolt.requestFailed", std::move(*failure)};
  }
  if (method == "Runtime.consoleAPICalled") {
    const std::string type = text_or(params, "type", "");
    if (type != "error" && type != "warning" && type != "assert") return std::nullopt;
    // Line and event are both made from the trimmed copy, so the size limits hold for both.
    Json trimmed = trim_page_value(params);
    if (!store_line(store, log, console_line(trimmed), now)) return std::nullopt;
    return Outcome{std::string(method), std::move(trimmed)};
  }
  if (method == "Runtime.exceptionThrown") {
    Json trimmed = trim_page_value(params);
    if (!store_line(store, log, exception_line(trimmed), now)) return std::nullopt;
    return Outcome{std::string(method), std::move(trimmed)};
  }
  return std::nullopt;
}

}  // namespace

std::optional<PreviewEventRecord> record_page_network(PageLogStore& store, const std::string& pane,
                                                      std::string_view method, const Json& params,
                                                      PageClock::time_point now) {
  auto outcome = store.with_pane(pane, [&](PaneLog& log) { return judge(store, log, method, params, now); });
  // Two empty cases meet here: with_pane gave no result, or judge found nothing to send. The
  // second includes records whose line was stored but whose event the rate limit withheld.
  if (!outcome || !*outcome) return std::nullopt;
  // The pane's name fills both the pane and the session field.
  return PreviewEventRecord{pane, pane, std::move((*outcome)->method), std::move((*outcome)->params)};
}

}  // namespace zolt::browser
