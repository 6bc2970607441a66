/*
 * Runs one exchange as a chain of single requests. perform_exchange fixes the deadline and the
 * first origin, then hands each Hop to perform_hop, which builds a new curl handle, collects the
 * body through BodySink and reports a redirect's target instead of following it. Between hops the
 * loop decides what happens to credentials, method and body, so these rules are kept here and not
 * left to curl.
 */
#include "github/detail/http_exchange.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>

#include "base/url.h"

namespace zolt::github::detail {

namespace {

void init_curl_once() {
  static std::once_flag once;
  // Exchanges that start at the same time on several threads wait here until the one global
  // initialisation is done.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct BodySink {
  std::string* body;
  std::size_t max;
  bool too_large = false;
};

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  const std::size_t bytes = size * count;
  // Checked before the append, so the body never grows past `max` and a chunk that would cross it
  // is dropped whole: with a cap of 10 and 8 bytes held, a chunk of 3 leaves 8. Taking fewer bytes
  // than offered makes curl report a write error, so `failure` is set along with `body_too_large`.
  if (sink->body->size() + bytes > sink->max) {
    sink->too_large = true;
    return 0;  // stops the transfer
  }
  sink->body->append(data, bytes);
  return bytes;
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::optional<std::string> origin_of(const std::string& url) {
  const auto parsed = base::parse_url(url);
  if (!parsed || !parsed->has_tuple_origin()) return std::nullopt;
  return parsed->origin();
}

struct Hop {
  std::string method;
  std::string url;
  std::string body;
  bool send_credentials = true;
};

// One request without following its redirect; `location` receives the absolute target of a redirect.
HttpOutcome perform_hop(const HttpExchange& exchange, const Hop& hop, std::chrono::milliseconds left,
                        std::string& location) {
  HttpOutcome outcome;
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) {
    outcome.failure = "the HTTP client could not be created";
    return outcome;
  }
  CURL* handle = easy.get();
  std::unique_ptr<curl_slist, ListDeleter> headers;
  for (const auto& header : exchange.headers) {
    if (header.credential && !hop.send_credentials) continue;
    const std::string line = header.name + ": " + header.value;
    headers.reset(curl_slist_append(headers.release(), line.c_str()));
  }
  // No "Expect: 100-continue" round trip for form bodies.
  headers.reset(curl_slist_append(headers.release(), "Expect:"));
  BodySink sink{&outcome.body, exchange.max_body_bytes};
  // Curl reads a timeout of 0 as no such limit, so at least one millisecond is passed.
  const long millis = std::max<long>(1, static_cast<long>(left.count()));
  curl_easy_setopt(handle, CURLOPT_URL, hop.url.c_str());
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, millis);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, millis);
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  // A redirect's target goes through this same handle setup, so a hop to another scheme, such as
  // "file", fails instead of being read.
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &write_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
  if (hop.method == "POST") {
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    // Curl keeps only the pointer, so the hop's body must stay unchanged until the transfer ends.
    // The explicit size lets a body with zero bytes go out whole.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, hop.body.data());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hop.body.size()));
  } else {
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  }
  char error_text[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);
  const CURLcode code = curl_easy_perform(handle);
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &outcome.status);
  outcome.body_too_large = sink.too_large;
  if (code != CURLE_OK) outcome.failure = error_text[0] ? error_text : curl_easy_strerror(code);
  char* target = nullptr;
  if (code == CURLE_OK && curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &target) == CURLE_OK && target) {
    // The target's text belongs to the handle and is copied before the handle is cleaned up on
    // return.
    location = target;
  }
  return outcome;
}

}  // namespace

HttpOutcome perform_exchange(const HttpExchange& exchange) {
  init_curl_once();
  // One deadline covers the whole chain: with a limit of 20 s, a first hop that took 15 s leaves 5
  // s for the next.
  const auto deadline = std::chrono::steady_clock::now() + exchange.limit;
  const std::optional<std::string> first_origin = origin_of(exchange.url);
  Hop hop{exchange.method, exchange.url, exchange.body, true};
  for (int redirects = 0;; ++redirects) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      HttpOutcome late;
      late.failure = "the time limit passed before an answer arrived";
      return late;
    }
    std::string location;
    HttpOutcome outcome = perform_hop(exchange, hop, left, location);
    // When the redirects are used up, the redirect answer itself is returned with its 3xx status
    // and no `failure`. A maximum of 10 allows 11 requests.
    if (!is_redirect(outcome.status) || location.empty() || redirects >= exchange.max_redirects) return outcome;
    // Once the request has left its first origin, its credentials stay behind for every later hop.
    if (!first_origin || origin_of(location) != first_origin) hop.send_credentials = false;
    // 307 and 308 repeat the request as it was; after the other redirects a POST goes on as a GET
    // without its body.
    const bool keep_method = outcome.status == 307 || outcome.status == 308;
    if (!keep_method && hop.method == "POST") {
      hop.method = "GET";
      hop.body.clear();
    }
    hop.url = location;
  }
}

}  // namespace zolt::github::detail
