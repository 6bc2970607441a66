/*
 * Accepts a URL only if it parses, its scheme is "http" and its host is loopback.
 */
#include "platform/frame_navigation.h"

#include "base/url.h"

namespace zolt::platform {

bool is_loopback_frame_url(std::string_view url) {
  const auto parsed = base::parse_url(url);
  return parsed && parsed->scheme == "http" && base::is_loopback_host(parsed->host);
}

}  // namespace zolt::platform
