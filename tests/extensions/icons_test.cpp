// Registry icons: fetched only from the registry's origin, answered as data URLs, cached for the run.
#include "extensions/icons.h"

#include <gtest/gtest.h>

#include "base/base64.h"
#include "fake_registry.h"

namespace zolt::extensions {
namespace {

using test::FakeRegistry;

// Points an extensions state at a registry whose one package holds icon.png with the content
// PNG-BYTES. The state is new for each test, so the cache starts empty.
class IconsTest : public ::testing::Test {
 protected:
  IconsTest() {
    registry.catalogue(Json::parse(R"([{"namespace": "acme", "name": "hello", "version": "1.0.0",
      "files": {"extension/icon.png": "PNG-BYTES", "extension/package.json":
        {"publisher": "acme", "name": "hello", "version": "1.0.0", "icon": "icon.png"}}}])"));
    state.registry.base_url = registry.api();
  }

  std::string icon_url() { return registry.api() + "/acme/hello/1.0.0/file/icon.png"; }

  FakeRegistry registry;
  ExtensionsState state;
};

TEST_F(IconsTest, FetchesOnceAndAnswersFromTheCacheAfterwards) {
  const auto first = registry_icon(state, icon_url());
  ASSERT_TRUE(first) << app_error_message(first.error());
  EXPECT_EQ(*first, "data:image/png;base64," + base::base64_encode("PNG-BYTES"));
  registry.catalogue(Json::array());  // the registry's file is gone meanwhile
  const auto second = registry_icon(state, icon_url());
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);
  // One request for two answers: the second came from the cache, since a new fetch would have been
  // logged and would have found the catalogue empty.
  EXPECT_EQ(registry.requests().size(), 1u);
}

TEST_F(IconsTest, UrlsOffTheRegistrysOriginAreRefused) {
  const std::string host_only = "http://127.0.0.1";
  // Each URL misses the origin in one respect: scheme, host name, port, or no port at all. The
  // third adds a digit to the port, so with port 5000 it names 50000; it still begins with the
  // origin's text, and a plain prefix comparison would let it through.
  for (const std::string& url :
       std::vector<std::string>{"https://127.0.0.1:" + std::to_string(registry.port()) + "/api/x.png",
                                "http://localhost:" + std::to_string(registry.port()) + "/api/x.png",
                                registry.origin() + "0/x.png", host_only + "/x.png"}) {
    const auto refused = registry_icon(state, url);
    ASSERT_FALSE(refused) << url;
    EXPECT_EQ(app_error_message(refused.error()), "invalid input: not a registry file: " + url);
  }
  // The refusal comes before any request is sent.
  EXPECT_TRUE(registry.requests().empty());
}

TEST_F(IconsTest, FailuresAreNotCached) {
  const std::string missing = registry.api() + "/acme/hello/1.0.0/file/missing.png";
  const auto first = registry_icon(state, missing);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().kind(), ErrorKind::NotFound);
  ASSERT_FALSE(registry_icon(state, missing));
  // Both calls reached the registry, so an icon that appears later can still be found.
  EXPECT_EQ(registry.requests().size(), 2u);
}

TEST(IconMime, ContentTypeOfAnImageElseTheFileName) {
  struct Case {
    std::optional<std::string> content_type;
    const char* url;
    const char* mime;
  };
  // A content type starting with lower-case image/ wins, without its parameters, even when nothing
  // follows the slash. Otherwise the URL's ending decides, in either case, and image/png is the
  // fallback. The query is not cut off, so icon.svg?v=2 has no known ending and becomes PNG.
  // Image/PNG does not count as an image type, so icon.gif gives image/gif.
  const Case cases[] = {
      {"image/svg+xml; charset=utf-8", "https://r/x", "image/svg+xml"},
      {"application/octet-stream", "https://r/icon.webp", "image/webp"},
      {"application/octet-stream", "https://r/icon", "image/png"},
      {"application/octet-stream", "https://r/icon.svg?v=2", "image/png"},
      {std::nullopt, "https://r/logo.JPG", "image/jpeg"},
      {"Image/PNG", "https://r/icon.gif", "image/gif"},
      {"image/", "https://r/icon.gif", "image/"},
  };
  for (const auto& c : cases) EXPECT_EQ(icon_mime_type(c.content_type, c.url), c.mime) << c.url;
}

}  // namespace
}  // namespace zolt::extensions
