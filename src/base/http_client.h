// One HTTP request through libcurl: method, URL, headers, a body or multipart parts, time limits, a cap
// on the answer's size and a cancel flag. Errors are values.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zolt::base {

// One part of a multipart/form-data body; libcurl makes the boundary.
struct HttpPart {
  std::string name;
  std::string data;
  std::optional<std::string> filename;
  std::optional<std::string> content_type;
};

struct HttpAnswer;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // in this order
  std::optional<std::string> body;                           // sent as is
  std::vector<HttpPart> parts;                               // a multipart body made by libcurl instead
  std::chrono::milliseconds connect_timeout{10'000};
  std::optional<std::chrono::milliseconds> total_timeout;
  std::size_t max_answer_bytes = 16 * 1024 * 1024;
  bool follow_redirects = false;
  // Ends a request whose answer stops flowing for this long (a read time-out with no bound on the whole).
  std::optional<std::chrono::seconds> stall_timeout;
  // Set from another thread to end the request early; it then fails with "the request was cancelled".
  const std::atomic<bool>* cancel = nullptr;
  // When set, the body goes here piece by piece instead of into HttpAnswer::body (and max_answer_bytes
  // does not apply); `head` holds the status and headers of the answer the piece belongs to. Returning
  // false ends the request with HttpErrorKind::Stopped.
  std::function<bool(const HttpAnswer& head, std::string_view piece)> body_sink;
};

struct HttpAnswer {
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names as sent, values trimmed
  std::string body;
  // The first header of that name, compared ignoring ASCII case.
  std::optional<std::string> header(std::string_view name) const;
};

enum class HttpErrorKind { Transport, Timeout, TooLarge, Cancelled, Stopped };

struct HttpError {
  HttpErrorKind kind = HttpErrorKind::Transport;
  std::string message;
};

// An answer of any status, or why none came.
std::expected<HttpAnswer, HttpError> http_request(const HttpRequest& request);

}  // namespace zolt::base
