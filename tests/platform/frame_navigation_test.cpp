// The frame addresses the main view lets through: loopback HTTP pages only, read from the parsed host.
#include <gtest/gtest.h>

#include "platform/frame_navigation.h"

namespace zolt::platform {
namespace {

TEST(FrameNavigation, LoopbackHttpPagesOnly) {
  const struct {
    const char* url;
    bool allowed;
  } cases[] = {
      {"http://w0123.localhost:41000/__zolt/index.html", true},
      {"http://127.0.0.1:5173/", true},
      {"http://localhost:8080/app?x=1", true},
      {"http://[::1]:9000/", true},
      {"http://127.1.2.3/", true},
      // A foreign page that only mentions a loopback host in its path, query or user part.
      {"http://example.com/.localhost:80/", false},
      {"http://example.com/?next=http://x.localhost:1/", false},
      {"http://127.0.0.1@example.com/", false},
      {"http://localhost.example.com/", false},
      {"https://127.0.0.1:5173/", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_loopback_frame_url(c.url), c.allowed) << c.url;
}

}  // namespace
}  // namespace zolt::platform
