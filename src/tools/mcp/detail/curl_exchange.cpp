/*
 * Runs one HTTP request to its end on the calling thread and turns libcurl's callbacks into calls
 * of the caller's two handlers. run_exchange fills a Transfer on its stack and gives its address
 * to the header, body and progress callbacks, which all work on that one object while
 * curl_easy_perform blocks. The head is collected line by line and passed on through deliver_head,
 * before the first piece of body. A handler that returns false, a silence past its limit or a
 * libcurl error ends the transfer early, and the flags left in Transfer decide which end is
 * reported.
 */
#include "tools/mcp/detail/curl_exchange.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <array>
#include <mutex>

namespace zolt::tools::detail {

namespace {

// CurlShare and run_exchange both call this first; whichever comes first sets libcurl up and the
// others wait until it is done.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool equal_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view trim_http_space(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // A header line still has its "\r\n" when it comes here, so line ends are cut at the back only.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

struct Transfer {
  CURL* easy = nullptr;
  const ExchangeRequest* request = nullptr;
  const ExchangeHandlers* handlers = nullptr;
  AnswerHead head;
  bool head_seen = false;
  // Set when a handler returned false. libcurl then reports a write error, and this flag is what
  // tells a wanted stop from a real failure.
  bool stopped = false;
  // Silence watch: the last time bytes moved in either direction.
  curl_off_t last_up = -1;
  // -1 differs from any real count, so the first progress call restarts the silence clock.
  curl_off_t last_down = -1;
  std::chrono::steady_clock::time_point last_progress = std::chrono::steady_clock::now();
  std::optional<std::string> stall;

  bool deliver_head() {
    if (head_seen) return true;
    // Set before the handler runs, so a handler that refuses the head is not called a second time.
    head_seen = true;
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    head.status = status;
    if (!handlers->on_head(head)) {
      stopped = true;
      return false;
    }
    return true;
  }
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  const std::string_view line(data, length);
  if (line == "\r\n" || line == "\n") {
    // The end of a head: the answer's own, unless it was an interim one (1xx).
    long status = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    // Returning less than the length makes libcurl break the transfer off.
    if (status >= 200 && !transfer.deliver_head()) return 0;
    return length;
  }
  if (line.starts_with("HTTP/")) {
    transfer.head.headers.clear();  // an interim answer (100 Continue) is followed by the real one
    return length;
  }
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return length;
  transfer.head.headers.emplace_back(std::string(line.substr(0, colon)),
                                     std::string(trim_http_space(line.substr(colon + 1))));
  return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (!transfer.deliver_head()) return 0;
  if (!transfer.handlers->on_body(std::string_view(data, length))) {
    transfer.stopped = true;
    return 0;
  }
  return length;
}

// libcurl keeps calling this even when nothing moves, which is what makes a silence noticeable; a
// nonzero return aborts the transfer.
int on_progress(void* user, curl_off_t, curl_off_t down_now, curl_off_t up_total, curl_off_t up_now) {
  auto& transfer = *static_cast<Transfer*>(user);
  const auto now = std::chrono::steady_clock::now();
  if (down_now != transfer.last_down || up_now != transfer.last_up) {
    transfer.last_down = down_now;
    transfer.last_up = up_now;
    transfer.last_progress = now;
    return 0;
  }
  // With 400 of 1000 body bytes out, the write limit counts; at 1000 of 1000, or with no body, the
  // read limit does.
  const bool sending = up_total > 0 && up_now < up_total;
  const auto limit = sending ? transfer.request->write : transfer.request->read;
  if (now - transfer.last_progress < limit) return 0;
  transfer.stall =
      fmt::format("no data moved for {} s", std::chrono::duration_cast<std::chrono::seconds>(limit).count());
  return 1;
}

}  // namespace

// One mutex for each kind of data libcurl may lock, indexed by the kind's number.
struct CurlShare::Locks {
  std::array<std::mutex, CURL_LOCK_DATA_LAST> mutexes;
};

CurlShare::CurlShare() : m_locks(std::make_unique<Locks>()) {
  global_init();
  CURLSH* share = curl_share_init();
  // The handle stays null then, and run_exchange works without sharing.
  if (!share) return;
  auto lock = [](CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Locks*>(user)->mutexes[static_cast<std::size_t>(data)].lock();
  };
  auto unlock = [](CURL*, curl_lock_data data, void* user) {
    static_cast<Locks*>(user)->mutexes[static_cast<std::size_t>(data)].unlock();
  };
  curl_share_setopt(share, CURLSHOPT_LOCKFUNC, static_cast<curl_lock_function>(lock));
  curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, static_cast<curl_unlock_function>(unlock));
  // libcurl keeps this raw pointer, so the locks must stay at this address for as long as the
  // share handle exists.
  curl_share_setopt(share, CURLSHOPT_USERDATA, m_locks.get());
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  m_handle = share;
}

CurlShare::~CurlShare() {
  // Runs before m_locks is destroyed, which matters because the cleanup itself still calls the
  // lock functions.
  if (m_handle) curl_share_cleanup(static_cast<CURLSH*>(m_handle));
}

std::optional<std::string> AnswerHead::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equal_ascii_case(key, name)) return value;
  }
  return std::nullopt;
}

ExchangeOutcome run_exchange(const ExchangeRequest& request, const ExchangeHandlers& handlers) {
  global_init();
  ExchangeOutcome outcome;
  CURL* easy = curl_easy_init();
  if (!easy) {
    outcome.end = ExchangeEnd::Failed;
    outcome.error = "the HTTP client could not be set up";
    return outcome;
  }
  Transfer transfer;
  transfer.easy = easy;
  transfer.request = &request;
  transfer.handlers = &handlers;

  curl_slist* header_list = nullptr;
  for (const auto& [name, value] : request.headers) {
    // "Name;" is libcurl's way of sending a header whose value is empty.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    header_list = curl_slist_append(header_list, line.c_str());
  }
  // A large body must not wait for a "100 Continue" that many servers never send.
  header_list = curl_slist_append(header_list, "Expect:");

  char error_text[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  // libcurl must not use signals for its timeouts in a program with several threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // A redirect comes back as the answer itself, so the request's headers are not carried on to
  // another address.
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, request.user_agent.c_str());
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect.count()));
  if (request.total) curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total->count()));
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, header_list);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  // Without this libcurl does not call on_progress, and the read and write limits would have no
  // effect.
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
  if (request.share && request.share->handle()) curl_easy_setopt(easy, CURLOPT_SHARE, request.share->handle());
  if (request.method == "POST") {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    // libcurl reads the body from the request itself while the exchange runs, without a copy.
    static const char kNothing[] = "";
    const char* data = request.body ? request.body->data() : kNothing;
    const std::size_t size = request.body ? request.body->size() : 0;
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, data);
    // The size is given so that libcurl does not look for a terminating zero byte in the body.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
  } else {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  const CURLcode code = curl_easy_perform(easy);
  if (code == CURLE_OK) {
    // An answer without a body reaches the head only here.
    transfer.deliver_head();
    outcome.end = transfer.stopped ? ExchangeEnd::Stopped : ExchangeEnd::Completed;
  } else if (transfer.stopped) {
    outcome.end = ExchangeEnd::Stopped;
  } else {
    outcome.end = ExchangeEnd::Failed;
    outcome.refused = code == CURLE_COULDNT_CONNECT;
    // To libcurl a stall is just a callback that aborted, so its own text would hide the real
    // reason.
    if (transfer.stall) {
      outcome.error = *transfer.stall;
    } else {
      outcome.error = error_text[0] ? std::string(error_text) : std::string(curl_easy_strerror(code));
    }
  }
  outcome.head_seen = transfer.head_seen;
  // libcurl uses the list without copying it, so it is freed only after the transfer.
  curl_slist_free_all(header_list);
  curl_easy_cleanup(easy);
  return outcome;
}

}  // namespace zolt::tools::detail
