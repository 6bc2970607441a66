// The registry's HTTP side: where it is, which addresses may be fetched, and one GET that follows
// redirects itself so that every hop is checked before it is requested.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/http_client.h"
#include "base/result.h"

namespace zolt::extensions {

inline constexpr const char* kPublicRegistryBase = "https://open-vsx.org/api";
inline constexpr const char* kRegistryUserAgent = "ZOLTMIRVA/0.17.2";

// How the registry is reached; built once per run and shared read-only by every request.
struct RegistryClient {
  std::string base_url;  // never ends in "/"
  // The platform segment asked for first ("linux-x64", "linux-arm64"...); empty asks only for the
  // universal package.
  std::string platform;
  std::chrono::milliseconds connect_timeout{15'000};
  std::chrono::seconds stall_timeout{60};
  // The fifth redirect of one request ends it.
  int redirect_limit = 5;
};

// The base URL from the value of ZOLT_OPENVSX_URL (nullptr when unset): used when it is valid UTF-8
// and not blank, else the public registry; trailing "/" removed either way.
std::string registry_base_from(const char* value);

// The platform segment of the registry for a `uname -m` machine name; empty when it has none.
std::string platform_segment_for_machine(std::string_view machine);

// The client for this run: ZOLT_OPENVSX_URL read here, the platform from uname.
RegistryClient registry_client_from_environment();

// Whether the client may fetch `url`: https to a host that is not this computer, or the registry's own
// origin (which may be plain http only on a loopback host, for a registry on this computer).
bool registry_url_allowed(const RegistryClient& client, std::string_view url);

// Receives the body of a successful answer piece by piece; an error ends the request with it.
using BodySink = std::function<Result<void>(const base::HttpAnswer& head, std::string_view piece)>;

// One GET: the final answer's head (status below 400; its body went to `sink`), or Network "could not
// reach the registry: ..." (no answer, an address not allowed, too many redirects), NotFound {url} for
// 404, Network "the registry answered {status} for {url}" for other error statuses, or the sink's error.
Result<base::HttpAnswer> registry_get(const RegistryClient& client, const std::string& url, const BodySink& sink);

// The body, at most `limit` bytes; more is TooLarge naming `url` with the size limit + 1.
Result<std::string> registry_bytes(const RegistryClient& client, const std::string& url, std::size_t limit,
                                   base::HttpAnswer* head = nullptr);

}  // namespace zolt::extensions
