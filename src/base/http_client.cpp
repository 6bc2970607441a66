/*
 * Runs one blocking HTTP exchange on a fresh libcurl handle and returns the answer or a typed
 * error. http_request sets the options, then curl_easy_perform calls on_header, on_body and
 * on_progress on the same thread, and these fill or flag the one Transfer they share. A callback
 * that ends the exchange first sets its flag, from which http_request afterwards tells a cancel, a
 * refusal and an oversized answer apart from libcurl's own failures.
 */
#include "base/http_client.h"

#include <curl/curl.h>

#include <mutex>

namespace zolt::base {

namespace {

void global_init() {
  static std::once_flag once;
  // Requests starting at the same time on several threads wait here until the single
  // initialisation has finished.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equal_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// Also drops the line end, since libcurl hands header lines over with their CR LF.
std::string_view trim_http_space(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// What the callbacks and http_request share through libcurl's user pointer. It lives on
// http_request's stack and points at the caller's request, so both must outlast the transfer.
struct Transfer {
  const HttpRequest* request = nullptr;
  HttpAnswer answer;
  bool too_large = false;
  bool cancelled = false;
  bool stopped = false;
};

// The status code of a status line ("HTTP/1.1 200 OK", "HTTP/2 404"), or 0.
long status_of_line(std::string_view line) {
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos) return 0;
  long status = 0;
  for (std::size_t i = space + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
    status = status * 10 + (line[i] - '0');
    // Stopping above 999 keeps a long run of digits from overflowing; "HTTP/1.1 2000" gives 0.
    if (status > 999) return 0;
  }
  return status;
}

// Called by libcurl once for each header line. Returning the full length means the line was
// accepted, even when it was skipped, like the blank line that ends a head.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  const std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {
    // An interim answer (100 Continue) or a redirect is followed by another head.
    transfer.answer.headers.clear();
    transfer.answer.status = status_of_line(line);
    return length;
  }
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return length;
  transfer.answer.headers.emplace_back(std::string(line.substr(0, colon)),
                                       std::string(trim_http_space(line.substr(colon + 1))));
  return length;
}

// Returning a count other than the length received makes libcurl abort the transfer with a write
// error, so each refusal sets its flag before returning 0.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (transfer.request->body_sink) {
    if (transfer.request->body_sink(transfer.answer, std::string_view(data, length))) return length;
    transfer.stopped = true;
    return 0;
  }
  // Checked before appending, so the stored body never exceeds the cap: with a cap of 100 and 90
  // bytes held, a piece of 10 is taken and one of 11 ends the request.
  if (transfer.answer.body.size() + length > transfer.request->max_answer_bytes) {
    transfer.too_large = true;
    return 0;
  }
  transfer.answer.body.append(data, length);
  return length;
}

// A non-zero return aborts the transfer. libcurl calls this about once a second when nothing
// moves, so a cancel may take that long to be noticed.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& transfer = *static_cast<Transfer*>(user);
  if (transfer.request->cancel && transfer.request->cancel->load()) {
    transfer.cancelled = true;
    return 1;
  }
  return 0;
}

// Owns the handles of one request.
struct Handles {
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  curl_mime* mime = nullptr;
  // Runs on every return path of http_request. The header list and the multipart body are used by
  // the easy handle during the transfer, so they may be freed only after it has ended.
  ~Handles() {
    if (mime) curl_mime_free(mime);
    curl_slist_free_all(headers);
    if (easy) curl_easy_cleanup(easy);
  }
};

bool add_parts(Handles& handles, const std::vector<HttpPart>& parts) {
  // Stored in handles at once, so that a failure further down still frees it.
  handles.mime = curl_mime_init(handles.easy);
  if (!handles.mime) return false;
  for (const auto& part : parts) {
    curl_mimepart* field = curl_mime_addpart(handles.mime);
    if (!field) return false;
    curl_mime_name(field, part.name.c_str());
    // The explicit size lets the data contain zero bytes; libcurl copies it into the part.
    curl_mime_data(field, part.data.data(), part.data.size());
    if (part.filename) curl_mime_filename(field, part.filename->c_str());
    if (part.content_type) curl_mime_type(field, part.content_type->c_str());
  }
  return curl_easy_setopt(handles.easy, CURLOPT_MIMEPOST, handles.mime) == CURLE_OK;
}

}  // namespace

std::optional<std::string> HttpAnswer::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equal_ascii_case(key, name)) return value;
  }
  return std::nullopt;
}

std::expected<HttpAnswer, HttpError> http_request(const HttpRequest& request) {
  global_init();
  Handles handles;
  handles.easy = curl_easy_init();
  if (!handles.easy) return std::unexpected(HttpError{HttpErrorKind::Transport, "the HTTP client could not be set up"});
  CURL* easy = handles.easy;
  Transfer transfer;
  transfer.request = &request;

  for (const auto& [name, value] : request.headers) {
    // "Name;" is libcurl's way of sending a header whose value is empty.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    handles.headers = curl_slist_append(handles.headers, line.c_str());
  }
  // A body must not wait for a "100 Continue" that many servers never send.
  handles.headers = curl_slist_append(handles.headers, "Expect:");

  // Filled by libcurl when it has a detailed message; if it stays empty, the general text for the
  // error code is used instead.
  char error_text[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  // The redirect list below is needed as well, so that a redirect cannot lead to another scheme
  // such as file or ftp.
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Keeps libcurl from using signals for its time-outs, which would not suit a program with
  // several threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  // A value of 0 selects libcurl's default of 300 seconds, not an unlimited wait.
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
  if (request.stall_timeout) {
    // The limit is in bytes per second: a transfer that averages below 1 for the whole stall time
    // ends as a time-out.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stall_timeout->count()));
  }
  if (request.total_timeout) curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout->count()));
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, handles.headers);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  // Progress calls are off by default; without this line on_progress would never run and cancel
  // would have no effect.
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);

  if (!request.parts.empty()) {
    if (!add_parts(handles, request.parts)) {
      return std::unexpected(HttpError{HttpErrorKind::Transport, "the multipart body could not be built"});
    }
    // A body already makes libcurl send a POST; the custom request replaces just the method word,
    // for PUT or PATCH for example.
    if (request.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  } else if (request.body) {
    // libcurl reads the body from the request while the exchange runs, without a copy.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body->data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    if (request.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  } else if (request.method == "HEAD") {
    // Naming HEAD as a custom request would leave libcurl waiting for a body that never comes.
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (request.method != "GET") {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  const CURLcode code = curl_easy_perform(easy);
  if (code != CURLE_OK) {
    // The flags come before the code, because libcurl reports a stop by a callback only as a
    // general abort or write error.
    if (transfer.cancelled) return std::unexpected(HttpError{HttpErrorKind::Cancelled, "the request was cancelled"});
    if (transfer.stopped) return std::unexpected(HttpError{HttpErrorKind::Stopped, "the answer was refused"});
    if (transfer.too_large) {
      return std::unexpected(HttpError{HttpErrorKind::TooLarge, "the answer is larger than " +
                                                                     std::to_string(request.max_answer_bytes) +
                                                                     " bytes"});
    }
    const auto kind = code == CURLE_OPERATION_TIMEDOUT ? HttpErrorKind::Timeout : HttpErrorKind::Transport;
    return std::unexpected(
        HttpError{kind, error_text[0] ? std::string(error_text) : std::string(curl_easy_strerror(code))});
  }
  // Replaces the status parsed by on_header, which body_sink needed while the transfer was still
  // running.
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &transfer.answer.status);
  return std::move(transfer.answer);
}

}  // namespace zolt::base
