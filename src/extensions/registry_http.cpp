/*
 * Fetches registry addresses over HTTP and works out which registry and platform to ask.
 * registry_get sends one request per hop and follows redirects itself, so registry_url_allowed
 * judges each address before it is contacted. Bodies go piece by piece to the caller's sink, and
 * registry_bytes is the variant that gathers them in memory up to a limit. Failures come back as
 * error values whose kind callers act on.
 */
#include "extensions/registry_http.h"

#include <curl/curl.h>
#include <sys/utsname.h>

#include <cstdlib>
#include <memory>

#include "base/code_points.h"
#include "base/unicode.h"
#include "base/url.h"

namespace zolt::extensions {

namespace {

// `location` read against `base` (a Location header may be relative), or nothing.
std::optional<std::string> resolve_location(const std::string& base, const std::string& location) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
  if (!handle) return std::nullopt;
  if (curl_url_set(handle.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return std::nullopt;
  // Setting a URL on a handle that already holds one resolves it against the first: with a base
  // path /a/b, "c" leads to /a/c and "/d" to /d, while an absolute address replaces the base.
  if (curl_url_set(handle.get(), CURLUPART_URL, location.c_str(), 0) != CURLUE_OK) return std::nullopt;
  char* text = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_URL, &text, 0) != CURLUE_OK || !text) return std::nullopt;
  std::string out(text);
  curl_free(text);
  return out;
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// registry_download_vsix looks for this exact prefix to reword a broken transfer, so both texts
// must change together.
AppError unreachable(std::string_view why) {
  return AppError::network("could not reach the registry: " + std::string(why));
}

}  // namespace

// An unset, blank or non-UTF-8 value selects the public registry. Trailing slashes are cut because
// callers append paths that begin with "/".
std::string registry_base_from(const char* value) {
  std::string base = kPublicRegistryBase;
  if (value && base::is_valid_utf8(value) && !base::trim_unicode_white_space(value).empty()) base = value;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

std::string platform_segment_for_machine(std::string_view machine) {
  if (machine == "x86_64" || machine == "amd64") return "linux-x64";
  if (machine == "aarch64" || machine == "arm64") return "linux-arm64";
  // Matched by prefix because the kernel adds a letter, as in "armv7l". An unknown machine gives
  // "", and registry_extension then skips the platform request.
  if (machine.starts_with("armv7") || machine.starts_with("armv6")) return "linux-armhf";
  return "";
}

RegistryClient registry_client_from_environment() {
  RegistryClient client;
  client.base_url = registry_base_from(std::getenv("ZOLT_OPENVSX_URL"));
  struct utsname name{};
  if (::uname(&name) == 0) client.platform = platform_segment_for_machine(name.machine);
  return client;
}

bool registry_url_allowed(const RegistryClient& client, std::string_view url) {
  const auto target = base::parse_url(url);
  if (!target || target->host.empty()) return false;
  const auto registry = base::parse_url(client.base_url);
  // Plain http is accepted only for a registry on this machine. A base address that fails this
  // test gets no exemption, and its URLs must pass the general rule below.
  const bool registry_ok =
      registry && !registry->host.empty() &&
      (registry->scheme == "https" || (registry->scheme == "http" && base::is_loopback_host(registry->host)));
  if (registry_ok && target->origin() == registry->origin()) return true;
  // Elsewhere only https, and never into this computer: a remote answer must not be able to point the
  // client at local services and hand what they say to the page.
  return target->scheme == "https" && !base::is_loopback_host(target->host);
}

Result<base::HttpAnswer> registry_get(const RegistryClient& client, const std::string& url, const BodySink& sink) {
  std::string current = url;
  for (int redirects = 0;; ++redirects) {
    if (!registry_url_allowed(client, current)) {
      if (redirects == 0) return std::unexpected(unreachable(current + " is not an allowed address (https only)"));
      return std::unexpected(unreachable("it redirected to " + current + ", which is not an allowed address"));
    }
    // The transfer only learns from `false` that it should stop; the sink's own error is kept
    // here. It is looked at before the answer, so the real cause is reported rather than an
    // aborted transfer.
    std::optional<AppError> sink_error;
    base::HttpRequest request;
    request.url = current;
    request.headers = {{"User-Agent", kRegistryUserAgent}};
    request.connect_timeout = client.connect_timeout;
    request.stall_timeout = client.stall_timeout;
    // Automatic following would go to the next address without the check at the top of the loop.
    request.follow_redirects = false;
    request.body_sink = [&](const base::HttpAnswer& head, std::string_view piece) {
      // Bodies of redirects and error answers are not wanted.
      if (head.status >= 300) return true;
      auto taken = sink(head, piece);
      if (taken) return true;
      sink_error = std::move(taken).error();
      return false;
    };
    auto answer = base::http_request(request);
    if (sink_error) return std::unexpected(std::move(*sink_error));
    if (!answer) return std::unexpected(unreachable(answer.error().message));
    if (is_redirect(answer->status)) {
      const auto location = answer->header("Location");
      if (!location) return std::unexpected(unreachable("a redirect without a Location from " + current));
      // The limit counts requests: with 5, four redirects are followed and the fifth is refused.
      if (redirects + 1 >= client.redirect_limit) return std::unexpected(unreachable("too many redirects"));
      const auto next = resolve_location(current, *location);
      if (!next) return std::unexpected(unreachable("a redirect to an unreadable address: " + *location));
      current = *next;
      continue;
    }
    // A kind of its own, because registry_extension falls back to the universal package on it. The
    // message names the address first asked for, not the one redirected to.
    if (answer->status == 404) return std::unexpected(AppError::not_found(url));
    if (answer->status >= 400) {
      return std::unexpected(
          AppError::network("the registry answered " + std::to_string(answer->status) + " for " + url));
    }
    return std::move(*answer);
  }
}

Result<std::string> registry_bytes(const RegistryClient& client, const std::string& url, std::size_t limit,
                                   base::HttpAnswer* head) {
  std::string body;
  auto answer = TRY(registry_get(client, url, [&](const base::HttpAnswer&, std::string_view piece) -> Result<void> {
    // At most one byte over the limit is kept, enough to detect the excess. With limit 4096 and
    // 4000 bytes held, 97 of a 500-byte piece are added and the call fails. An earlier excess has
    // already ended the transfer, so `room` is at least 1.
    const std::size_t room = limit + 1 - body.size();
    body.append(piece.substr(0, room));
    if (body.size() > limit) return std::unexpected(AppError::too_large(url, limit + 1, limit));
    return {};
  }));
  if (head) *head = std::move(answer);
  return body;
}

}  // namespace zolt::extensions
