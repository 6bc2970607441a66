/*
 * Sends each message as its own HTTP POST and feeds the answer, plain JSON or an event stream, to
 * the transport's callback. send returns once a message is queued or its thread has started, so
 * what goes wrong later is reported through the callback. Until the handshake is done, one worker
 * takes messages from a queue; afterwards each gets a thread of its own. post_message does the
 * exchange and stores the session id that the answer to initialize brings, which
 * build_http_request adds to later requests. close stops further sends and ends the session with a
 * DELETE.
 */
#include "tools/mcp/http_transport.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>

#include "base/url.h"
#include "base/code_points.h"
#include "base/thread.h"
#include "base/unicode.h"
#include "tools/mcp/detail/curl_exchange.h"
#include "tools/mcp/detail/event_stream.h"

namespace zolt::tools {

namespace detail {

// Held by shared_ptr: each thread started here has its own reference, so the state outlives the
// transport until the last exchange ends. The callback is called with none of the mutexes held,
// and from several threads at once when exchanges overlap.
struct HttpShared {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  TransportCallback callback;
  HttpLimits limits;
  CurlShare share;

  std::mutex session_mutex;
  std::optional<std::string> session_id;
  std::mutex version_mutex;
  std::optional<std::string> protocol_version;
  std::atomic<bool> closed{false};

  // Until notifications/initialized has gone out, messages leave one after another: each POST starts
  // only once the one before it has its answer's head. Afterwards each message has its own thread.
  std::mutex order_mutex;
  std::deque<Json> ordered;
  bool order_worker_running = false;
  bool handshake_done = false;
};

}  // namespace detail

namespace {

using detail::HttpShared;

constexpr const char* kUserAgent = "ZOLTMIRVA/0.17.2";
constexpr std::size_t kMaxErrorBody = 400;
constexpr std::size_t kMaxSessionId = 1024;

bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}


// The URL's scheme and host as libcurl reads them; none when it cannot read the URL.
std::optional<std::pair<std::string, std::string>> scheme_and_host(const std::string& url) {
  // Using libcurl's own parser keeps the check in check_headers in agreement with the host libcurl
  // will connect to.
  CURLU* handle = curl_url();
  if (!handle) return std::nullopt;
  std::optional<std::pair<std::string, std::string>> out;
  if (curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    if (curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(handle, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
      out = std::make_pair(std::string(scheme), std::string(host));
    }
    curl_free(scheme);
    curl_free(host);
  }
  curl_url_cleanup(handle);
  return out;
}

Result<void> check_headers(const HttpTransportRequest& request) {
  for (const auto& [name, value] : request.headers) {
    if (name.empty() || !std::all_of(name.begin(), name.end(), is_token_char)) {
      return std::unexpected(AppError::invalid_input(fmt::format("\"{}\" is not a valid header name", name)));
    }
    // A line break in a value would start a new header in the request. The length 3 is given
    // because the set holds a zero byte, where a plain literal would end.
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      return std::unexpected(
          AppError::invalid_input(fmt::format("the value of the header {} holds a line break", name)));
    }
  }
  if (request.headers.empty()) return {};
  // Stored headers usually carry credentials: they never travel in the clear to another computer.
  auto parts = scheme_and_host(request.url);
  const bool safe = parts && (parts->first == "https" || (parts->first == "http" && base::is_loopback_host(parts->second)));
  if (!safe) {
    return std::unexpected(AppError::invalid_input(
        "the server's headers are sent only over https, or over http to this computer (localhost)"));
  }
  return {};
}

bool valid_session_id(std::string_view value) {
  if (value.size() > kMaxSessionId) return false;
  // Visible ASCII without the space. Bytes from 0x80 up fail whether char is signed or not, so the
  // id can go into a header line as it is.
  return std::all_of(value.begin(), value.end(), [](char c) { return c >= 0x21 && c <= 0x7e; });
}

// The two locks are held one after the other, never together, and the values are copied, so no
// lock is held during the exchange.
detail::ExchangeRequest build_http_request(HttpShared& shared, std::string method) {
  detail::ExchangeRequest request;
  request.method = std::move(method);
  request.url = shared.url;
  request.headers = shared.headers;
  {
    std::lock_guard lock(shared.session_mutex);
    if (shared.session_id) request.headers.emplace_back("Mcp-Session-Id", *shared.session_id);
  }
  {
    std::lock_guard lock(shared.version_mutex);
    if (shared.protocol_version) request.headers.emplace_back("MCP-Protocol-Version", *shared.protocol_version);
  }
  request.user_agent = kUserAgent;
  request.connect = shared.limits.connect;
  request.read = shared.limits.read;
  request.write = shared.limits.write;
  request.share = &shared.share;
  return request;
}

// A request with an id has an answer due, so the failure names the id; a message without one has
// none, so its failure becomes a log line.
void report_exchange_failure(const HttpShared& shared, const std::optional<Json>& id, HttpError error) {
  if (id) {
    shared.callback(TransportRequestFailed{std::move(error), *id});
    return;
  }
  shared.callback(TransportLog{fmt::format("[zolt] {}", error.display())});
}

std::string lower_ascii(std::string text) {
  for (auto& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

// Whether an error answer to a request that carried a session id says the session is gone: 404, or
// 400 whose text names the session (servers that restarted answer a stale id so, for example "Bad
// Request: No valid session ID provided").
bool ends_session(long status, std::string_view body) {
  if (status == 404) return true;
  return status == 400 && lower_ascii(std::string(body)).find("session") != std::string::npos;
}

// What one POST does with its answer, filled in as the answer arrives.
struct AnswerReading {
  enum class Mode { Undecided, Skip, ErrorBody, EventStream, JsonBody };
  Mode mode = Mode::Undecided;
  long status = 0;
  // The content type in lower case, or for an error answer the www-authenticate value.
  std::string media_type;
  std::string body;
  bool too_large = false;
  std::unique_ptr<detail::EventStreamReader> events;
};

void deliver_json_text(const HttpShared& shared, std::string_view text, const char* log_prefix) {
  // Exceptions are turned off, so broken text gives a discarded value. That is neither object nor
  // array and goes to the log, as does a bare 42.
  Json value = Json::parse(text, nullptr, false);
  if (value.is_object() || value.is_array()) {
    deliver_messages(shared.callback, std::move(value));
    return;
  }
  shared.callback(TransportLog{cut_log_line(fmt::format("{} {}", log_prefix, text))});
}

// Runs one message's exchange on the calling thread and blocks until it has ended. on_head_or_end
// may be empty; when the order worker passes one it waits on it, so each way out must go through
// release.
void post_message(const std::shared_ptr<HttpShared>& shared, const Json& message,
                  const std::function<void()>& on_head_or_end) {
  std::optional<Json> id;
  if (message.is_object() && message.contains("id")) id = message["id"];
  const bool is_initialize = message.is_object() && message.contains("method") && message["method"] == "initialize";
  // The head latch is released exactly once, whatever way the exchange ends.
  bool released = false;
  auto release = [&] {
    if (!released) {
      released = true;
      if (on_head_or_end) on_head_or_end();
    }
  };

  auto written = write_message(message);
  if (!written) {
    release();
    report_exchange_failure(*shared, id, HttpError::failed(app_error_message(written.error())));
    return;
  }
  // Noted before the exchange, because a refused connection or a 404 means a lost session only
  // where there was one.
  bool had_session = false;
  {
    std::lock_guard lock(shared->session_mutex);
    had_session = shared->session_id.has_value();
  }
  detail::ExchangeRequest request = build_http_request(*shared, "POST");
  // Configured headers of these names are dropped in any letter case, so the two added below are
  // the only ones.
  std::erase_if(request.headers, [](const auto& header) {
    const std::string name = lower_ascii(header.first);
    return name == "content-type" || name == "accept";
  });
  request.headers.emplace_back("Content-Type", "application/json");
  request.headers.emplace_back("Accept", "application/json, text/event-stream");
  request.body = std::move(*written);

  AnswerReading reading;
  detail::ExchangeHandlers handlers;
  handlers.on_head = [&](const detail::AnswerHead& head) {
    reading.status = head.status;
    if (head.status >= 400) {
      reading.mode = AnswerReading::Mode::ErrorBody;
      // Kept for the failure report below.
      reading.media_type = head.header("www-authenticate").value_or("");
      release();
      return true;
    }
    // Stored before release lets the next queued POST start, since that one must already carry the
    // session id.
    if (is_initialize) {
      if (auto session = head.header("mcp-session-id"); session && valid_session_id(*session)) {
        std::lock_guard lock(shared->session_mutex);
        shared->session_id = *session;
      }
    }
    release();
    if (head.status == 202 || head.status == 204) {
      reading.mode = AnswerReading::Mode::Skip;
      // Stopping here is the normal end: no body is wanted, and Skip reports nothing.
      return false;
    }
    std::string type = head.header("content-type").value_or("text/plain");
    // "Application/JSON; charset=utf-8" becomes "application/json". An answer without the header
    // counts as text/plain and is still tried as JSON.
    type = lower_ascii(type.substr(0, type.find(';')));
    reading.media_type = type;
    if (type == "text/event-stream") {
      reading.mode = AnswerReading::Mode::EventStream;
      reading.events = std::make_unique<detail::EventStreamReader>(
          kMaxHttpAnswer, [&](std::string& data) { deliver_json_text(*shared, data, "[event, not a message]"); });
    } else {
      reading.mode = AnswerReading::Mode::JsonBody;
    }
    return true;
  };
  handlers.on_body = [&](std::string_view piece) {
    switch (reading.mode) {
      case AnswerReading::Mode::ErrorBody:
        // The body never grows past 400 bytes, so the subtraction cannot wrap: at 390 a piece of
        // 50 adds 10 and ends the exchange.
        reading.body.append(piece.substr(0, kMaxErrorBody - reading.body.size()));
        return reading.body.size() < kMaxErrorBody;
      case AnswerReading::Mode::EventStream:
        return reading.events->feed(piece);
      case AnswerReading::Mode::JsonBody:
        if (reading.body.size() + piece.size() > kMaxHttpAnswer) {
          reading.too_large = true;
          return false;
        }
        reading.body.append(piece);
        return true;
      default:
        return false;
    }
  };

  const detail::ExchangeOutcome outcome = run_exchange(request, handlers);
  // Covers an exchange that ended before a head came; otherwise it does nothing.
  release();
  if (outcome.end == detail::ExchangeEnd::Failed && !outcome.head_seen) {
    const std::string text = fmt::format("Could not reach the server: {}", outcome.error);
    // A refused connection under a live session means the server went away: the session is over,
    // and the owner hears so rather than keeping a server that answers nothing as running.
    if (outcome.refused && had_session && !is_initialize) {
      // The order is the same here and for an ended session below: first the failure of this
      // request, then the close of the whole transport.
      report_exchange_failure(*shared, id, HttpError::unreachable(text));
      shared->callback(TransportClosed{fmt::format("the server went away ({})", outcome.error)});
      return;
    }
    report_exchange_failure(*shared, id, HttpError::failed(text));
    return;
  }

  switch (reading.mode) {
    case AnswerReading::Mode::Undecided:
    case AnswerReading::Mode::Skip:
      return;
    case AnswerReading::Mode::ErrorBody: {
      const long status = reading.status;
      if (status == 401 || status == 403) {
        const std::string auth = reading.media_type.empty() ? "" : fmt::format(" ({})", reading.media_type);
        report_exchange_failure(
            *shared, id,
            HttpError::refused(fmt::format(
                "The server refused the request ({}){}. Add the header it needs (for example Authorization) to this "
                "server's configuration.",
                status, auth)));
        return;
      }
      // A character cut by the 400-byte limit is left out rather than making the whole text unreadable.
      std::string body = reading.body;
      body.resize(body.size() - base::incomplete_utf8_tail(body));
      std::string shown;
      // Text that is not UTF-8 leaves shown empty, so a 400 with such a body does not count as an
      // ended session.
      if (base::is_valid_utf8(body)) shown = std::string(base::trim_unicode_white_space(body));
      if (had_session && !is_initialize && ends_session(status, shown)) {
        report_exchange_failure(*shared, id, HttpError::session_ended());
        shared->callback(TransportClosed{fmt::format("the server ended the session ({})", status)});
        return;
      }
      report_exchange_failure(*shared, id,
                              HttpError::failed(fmt::format("The server answered {}{}", status,
                                                            shown.empty() ? "" : fmt::format(": {}", shown))));
      return;
    }
    case AnswerReading::Mode::EventStream: {
      // The reader's own error comes first: it stopped the exchange through on_body, so the
      // outcome says Stopped and not Failed.
      std::optional<std::string> error = reading.events->error();
      if (!error && outcome.end == detail::ExchangeEnd::Failed) error = outcome.error;
      // Skipped after an error, so that half an event from a broken connection is not delivered as
      // a whole one.
      if (!error) reading.events->finish();
      if (error) {
        report_exchange_failure(*shared, id, HttpError::failed(fmt::format("The event stream broke off: {}", *error)));
      }
      return;
    }
    case AnswerReading::Mode::JsonBody: {
      if (reading.too_large) {
        report_exchange_failure(*shared, id, HttpError::failed("The answer is too large."));
        return;
      }
      if (outcome.end == detail::ExchangeEnd::Failed) {
        report_exchange_failure(*shared, id,
                                HttpError::failed(fmt::format("Could not read the answer: {}", outcome.error)));
        return;
      }
      if (!base::is_valid_utf8(reading.body)) {
        report_exchange_failure(*shared, id, HttpError::failed("Could not read the answer: it is not valid UTF-8"));
        return;
      }
      const std::string_view text = base::trim_unicode_white_space(reading.body);
      if (text.empty()) {
        // No answer is due to a message without an id, so an empty body is no failure there.
        if (id)
          report_exchange_failure(*shared, id, HttpError::failed("The server answered a request with an empty body."));
        return;
      }
      try {
        deliver_messages(shared->callback, Json::parse(text));
      } catch (const nlohmann::json::exception& error) {
        report_exchange_failure(*shared, id,
                                HttpError::failed(fmt::format("The server's answer is not JSON ({}): {}",
                                                              reading.media_type, error.what())));
      }
      return;
    }
  }
}

bool is_initialized_notification(const Json& message) {
  return message.is_object() && message.contains("method") && message["method"] == "notifications/initialized";
}

// Carries the messages of the handshake one after another, each POST starting once the previous one
// has the head of its answer, so that the server sees them in the order they were sent.
void run_order_worker(std::shared_ptr<HttpShared> shared) {
  while (true) {
    Json message;
    {
      std::lock_guard lock(shared->order_mutex);
      // The check for an empty queue and the reset of the flag share one lock, so send either
      // finds the worker running, which will then see its message, or starts a new one. After
      // close the messages still queued are dropped.
      if (shared->ordered.empty() || shared->closed.load()) {
        shared->ordered.clear();
        shared->order_worker_running = false;
        return;
      }
      message = std::move(shared->ordered.front());
      shared->ordered.pop_front();
    }
    // Shared because std::function needs a copyable callable, which a lambda owning a promise is
    // not. post_message calls it just once, as a second set_value would throw.
    auto head = std::make_shared<std::promise<void>>();
    auto head_seen = head->get_future();
    auto started = base::start_thread(
        "zolt-mcp-http", [shared, message, head] { post_message(shared, message, [head] { head->set_value(); }); });
    // No thread will set the promise in this case, so waiting for it would block forever.
    if (!started) {
      std::optional<Json> id;
      if (message.contains("id")) id = message["id"];
      report_exchange_failure(*shared, id, HttpError::failed(app_error_message(started.error())));
      continue;
    }
    // Waits for the head, not the whole answer, so a long event stream does not hold up the queue.
    head_seen.wait();
    // The flag changes after this notification's head has come or its exchange has ended, so that
    // later messages cannot overtake it.
    if (is_initialized_notification(message)) {
      std::lock_guard lock(shared->order_mutex);
      shared->handshake_done = true;
    }
  }
}

void end_http_session(const std::shared_ptr<HttpShared>& shared) {
  detail::ExchangeRequest request = build_http_request(*shared, "DELETE");
  // Limits the whole exchange and not just silence, so a server that trickles data cannot hold
  // this thread.
  request.total = shared->limits.session_end;
  detail::ExchangeHandlers handlers;
  // Both handlers must be set, as an empty std::function throws when called; the answer itself is
  // ignored.
  handlers.on_head = [](const detail::AnswerHead&) { return true; };
  handlers.on_body = [](std::string_view) { return true; };
  (void)detail::run_exchange(request, handlers);
}

}  // namespace

Result<std::unique_ptr<HttpTransport>> make_http_transport(HttpTransportRequest request) {
  std::string url(base::trim_unicode_white_space(request.url));
  if (!url.starts_with("http://") && !url.starts_with("https://")) {
    return std::unexpected(AppError::invalid_input("the server URL must start with http:// or https://"));
  }
  request.url = url;
  TRY(check_headers(request));
  auto shared = std::make_shared<HttpShared>();
  shared->url = std::move(url);
  shared->headers = std::move(request.headers);
  shared->callback = std::move(request.callback);
  shared->limits = request.limits;
  return std::make_unique<HttpTransport>(std::move(shared));
}

HttpTransport::HttpTransport(std::shared_ptr<detail::HttpShared> shared) : m_shared(std::move(shared)) {}

HttpTransport::~HttpTransport() {
  close();
}

Result<void> HttpTransport::send(const Json& message) {
  if (m_shared->closed.load()) return std::unexpected(AppError::conflict("The server is stopped."));
  {
    std::lock_guard lock(m_shared->order_mutex);
    // Even after the handshake a message joins the queue while the worker runs, so it cannot pass
    // those waiting before it.
    const bool in_order = !m_shared->handshake_done || !m_shared->ordered.empty() || m_shared->order_worker_running;
    if (in_order) {
      m_shared->ordered.push_back(message);
      if (m_shared->order_worker_running) return {};
      m_shared->order_worker_running = true;
      auto started = base::start_thread("zolt-mcp-http", [shared = m_shared] { run_order_worker(shared); });
      if (!started) {
        // The lock has been held since the push, so the last entry is still this message.
        m_shared->ordered.pop_back();
        m_shared->order_worker_running = false;
        return std::unexpected(AppError::internal(app_error_message(started.error())));
      }
      return {};
    }
  }
  auto started =
      base::start_thread("zolt-mcp-http", [shared = m_shared, message] { post_message(shared, message, {}); });
  if (!started) return std::unexpected(AppError::internal(app_error_message(started.error())));
  return {};
}

// Applies to requests built from now on; those already under way keep the headers they have.
void HttpTransport::set_protocol_version(std::string version) {
  std::lock_guard lock(m_shared->version_mutex);
  m_shared->protocol_version = std::move(version);
}

void HttpTransport::close() {
  // Lets just the first call through, so the DELETE and the "stopped" event go out at most once,
  // even when the destructor follows an explicit close.
  if (m_shared->closed.exchange(true)) return;
  bool has_session = false;
  {
    std::lock_guard lock(m_shared->session_mutex);
    has_session = m_shared->session_id.has_value();
  }
  // Uses a thread of its own so that close does not wait for the server; without a session there
  // is nothing to delete.
  if (has_session) (void)base::start_thread("zolt-mcp-http-end", [shared = m_shared] { end_http_session(shared); });
  m_shared->callback(TransportClosed{"stopped"});
}

std::optional<std::uint32_t> HttpTransport::pid() const {
  return std::nullopt;
}

}  // namespace zolt::tools
