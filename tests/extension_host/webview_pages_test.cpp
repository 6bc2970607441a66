// Extension webview pages: the handle rule, path decoding, content types, and what a page's frame may
// fetch from a real folder tree with links pointing in and out.
#include "extension_host/webview_pages.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "support/temp_dir.h"

namespace zolt::extension_host {
namespace {

using test::TempDir;

TEST(WebviewHandle, Rule) {
  // 63 characters must pass, and the refused list below has the same string at 64, so the two
  // together pin the upper limit.
  const std::string longest(63, 'a');
  for (const std::string& good : {std::string("a"), std::string("a-1"), std::string("0"), longest}) {
    EXPECT_TRUE(is_webview_handle(good)) << good;
  }
  // Each string breaks one rule: empty, one character too long, a hyphen at either end, an
  // upper-case letter, or a character that is not a lower-case letter, digit or hyphen.
  for (const std::string& bad : {std::string(""), std::string(64, 'a'), std::string("-a"), std::string("a-"),
                                 std::string("A"), std::string("a_b"), std::string("a.b"), std::string("a/b")}) {
    EXPECT_FALSE(is_webview_handle(bad)) << bad;
  }
}

TEST(WebviewHandle, OversizePageIsRefusedBeforeTheHandle) {
  WebviewPages pages;
  // Both arguments are wrong here, the handle as well as a page one byte past the limit, so the
  // error text shows which check runs first.
  const auto big = set_webview_page(pages, "Bad_Handle", std::string(kWebviewPageHtmlLimit + 1, 'x'), {});
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().text(), "the webview page is too large");
  const auto bad = set_webview_page(pages, "a.b", "<p>", {});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "not a webview handle: a.b");
  // Neither refused call may leave an entry behind.
  EXPECT_TRUE(pages.pages.empty());
}

TEST(WebviewPath, DecodeSegment) {
  struct Case {
    std::string in;
    std::optional<std::string> out;
  };
  // An empty optional means refusal: digits that are not hex, an escape cut short, or bytes that
  // are not UTF-8, such as a lone C3 without its second byte. A plus sign stays a plus. %2F
  // decodes to a slash inside the segment, so a path has to be split into segments before
  // decoding, not after.
  const Case cases[] = {
      {"plain", "plain"},   {"a%20b", "a b"}, {"%2e%2E", ".."},       {"a+b", "a+b"},   {"%2F", "/"},
      {"%C3%A9", "\xC3\xA9"}, {"a%zz", {}},    {"a%4", {}},            {"%", {}},        {"a%C3", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_path_segment(c.in), c.out) << c.in;
}

TEST(WebviewPath, ContentTypes) {
  // Only the text after the last dot of the file name counts, in either case. A name whose only
  // dot comes first (.bashrc), one that ends in a dot, and an extension with no known type
  // (archive.gz) fall back to application/octet-stream.
  const std::pair<std::string, std::string> cases[] = {
      {"a/B.JS", "text/javascript; charset=utf-8"}, {".bashrc", "application/octet-stream"},
      {"Makefile", "application/octet-stream"},      {"archive.gz", "application/octet-stream"},
      {"font.WOFF2", "font/woff2"},                  {"/x/page.html", "text/html; charset=utf-8"},
      {"name.", "application/octet-stream"},         {"/x/..", "application/octet-stream"},
      {"icon.svg", "image/svg+xml"},                 {"data.map", "application/json"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

// Serves one page over a real folder tree. Its roots are the ext folder and one single file, so
// the tests cover both kinds of root, while secret.txt lies next to them and belongs to neither.
class PageServing : public ::testing::Test {
 protected:
  PageServing() {
    namespace fs = std::filesystem;
    dir.write("ext/media/main.js", "console.log(1)");
    dir.write("ext/media/a b.css", "body{}");
    fs::create_directories(dir / "ext/media/sub");
    dir.write("secret.txt", "secret");
    dir.write("single.txt", "single");
    // The two links differ only in where they lead: out.txt sits inside a root but resolves
    // outside it, in.js resolves to a file in the same root. Access has to be decided on the
    // resolved path to tell them apart.
    fs::create_symlink(dir / "secret.txt", dir / "ext/media/out.txt");
    fs::create_symlink(dir / "ext/media/main.js", dir / "ext/media/in.js");
    // Replies name resolved paths and the tests compare them as text, so a link in the temporary
    // folder's own path must be resolved here too.
    ext = fs::canonical(dir / "ext").string();
    label = set_webview_page(pages, "webview-1", "<h1>hi</h1>",
                             {ext, fs::canonical(dir / "single.txt").string()}).value();
  }
  // Requests are addressed by the label that set_webview_page returned, not by the handle.
  webview_server::WebviewReply get(const std::string& path) { return serve_page_request(pages, label, path); }
  // Throws when the reply carries a file instead of text, so a wrong kind of body fails the test.
  static std::string text(const webview_server::WebviewReply& reply) { return std::get<std::string>(reply.body); }

  TempDir dir;
  WebviewPages pages;
  std::string ext, label;
};

TEST_F(PageServing, LabelIsRandomStableAndNotTheHandle) {
  EXPECT_NE(label, "webview-1");
  EXPECT_GE(label.size(), 33u);
  EXPECT_TRUE(is_webview_handle(label));
  // Setting the same handle again swaps the page's HTML but keeps its label, so an address already
  // in use goes on working.
  EXPECT_EQ(set_webview_page(pages, "webview-1", "<h1>new</h1>", {}).value(), label);
  EXPECT_EQ(text(get("/__zolt/index.html")), "<h1>new</h1>");
  std::set<std::string> labels{label};
  for (int i = 0; i < 20; ++i) labels.insert(set_webview_page(pages, "v" + std::to_string(i), "", {}).value());
  // The first label plus 20 new ones. The set drops repeats, so two equal labels would leave fewer
  // than 21.
  EXPECT_EQ(labels.size(), 21u);
  // The handle itself is no address.
  EXPECT_EQ(serve_page_request(pages, "webview-1", "/__zolt/index.html").status, 404);
}

TEST_F(PageServing, Requests) {
  struct Case {
    std::string path;
    std::uint16_t status;
    std::string body;  // the text answer, or the served file's canonical path
  };
  const std::string main_js = ext + "/media/main.js";
  // A path with a .. segment, plain or as %2e%2e, is a bad path even when it would end up inside a
  // root, and so is an encoded backslash (%5C). Extra leading slashes and . segments are harmless.
  // An encoded slash does not separate segments, so /__zolt%2Findex.html is not the page. A
  // missing file or a folder inside a root gives 404, anything outside the roots 403.
  const Case cases[] = {
      {"/__zolt/index.html", 200, "<h1>hi</h1>"},
      {"///__zolt/index.html", 200, "<h1>hi</h1>"},
      {"/__zolt%2Findex.html", 404, "not found"},
      {main_js, 200, main_js},
      {"//" + main_js, 200, main_js},
      {ext + "/media/a%20b.css", 200, ext + "/media/a b.css"},
      {ext + "/media/./main.js", 200, main_js},
      {ext + "/media/in.js", 200, main_js},
      {ext + "/media/%2e%2e/media/main.js", 400, "bad path"},
      {ext + "/media/../media/main.js", 400, "bad path"},
      {ext + "/a%zz", 400, "bad path"},
      {ext + "/a%4", 400, "bad path"},
      {ext + "/a%C3", 400, "bad path"},
      {ext + "/a%5Cb", 400, "bad path"},
      {ext + "/media/out.txt", 403, "outside the webview's folders"},
      {std::filesystem::canonical(dir / "secret.txt").string(), 403, "outside the webview's folders"},
      {"/etc/passwd", 403, "outside the webview's folders"},
      {std::filesystem::canonical(dir / "single.txt").string(), 200, std::filesystem::canonical(dir / "single.txt").string()},
      {ext + "/media/sub", 404, "not found"},
      {ext + "/media/missing.js", 404, "not found"},
  };
  for (const auto& c : cases) {
    const auto reply = get(c.path);
    EXPECT_EQ(reply.status, c.status) << c.path;
    // A served file comes back as a path with an already opened file and its length, while pages
    // and errors come back as text. For files the expected body is the resolved path, which is why
    // file_size can use it directly.
    if (const auto* file = std::get_if<webview_server::WebviewFileBody>(&reply.body)) {
      EXPECT_EQ(file->path, c.body) << c.path;
      EXPECT_TRUE(file->opened && *file->opened) << c.path;
      EXPECT_EQ(file->length, std::filesystem::file_size(c.body)) << c.path;
    } else {
      EXPECT_EQ(text(reply), c.body) << c.path;
    }
  }
  EXPECT_EQ(get(main_js).content_type, "text/javascript; charset=utf-8");
  EXPECT_EQ(get("/__zolt/index.html").content_type, "text/html; charset=utf-8");
}

TEST_F(PageServing, SizeLimit) {
  const std::string at_limit = dir.write("ext/at.bin", "");
  const std::string past_limit = dir.write("ext/past.bin", "");
  // Growing an empty file with truncate gives it the wanted size without writing that many bytes.
  ASSERT_EQ(::truncate(at_limit.c_str(), static_cast<off_t>(kWebviewFileLimit)), 0);
  ASSERT_EQ(::truncate(past_limit.c_str(), static_cast<off_t>(kWebviewFileLimit + 1)), 0);
  // A file of exactly the limit is still served; one byte more is refused with 413.
  EXPECT_EQ(get(ext + "/at.bin").status, 200);
  const auto refused = get(ext + "/past.bin");
  EXPECT_EQ(refused.status, 413);
  EXPECT_EQ(text(refused), "too large");
}

TEST_F(PageServing, RemovedPageAndUnknownLabel) {
  // Removing a handle that was never set must do nothing, and must leave the page of the fixture
  // alone.
  remove_webview_page(pages, "never-set");
  remove_webview_page(pages, "webview-1");
  // The old label now answers "no such webview", a different text from the "not found" of a
  // missing file in a live page.
  const auto gone = get("/__zolt/index.html");
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(text(gone), "no such webview");
}

TEST(WebviewRoots, OnlyInsideAllowedFoldersAndResolvable) {
  TempDir dir;
  dir.write("ext/media/x.js", "");
  dir.write("ws/src/y.js", "");
  dir.write("home/private/z", "");
  std::filesystem::create_symlink(dir / "home", dir / "ext/escape");
  const auto canon = [&](const std::string& p) { return std::filesystem::canonical(dir / p).string(); };
  const std::vector<std::string> allowed{canon("ext"), canon("ws")};
  // Kept are the folders that resolve to a place inside an allowed one, in the order asked for and
  // in resolved form. The link ext/escape lies inside ext but leads to home, and / contains the
  // allowed folders without being inside them, so both are dropped, as is the folder that does not
  // exist.
  const auto admitted = admitted_roots(
      {dir / "ext/media", dir / "missing", dir / "home", dir / "ext/escape", dir / "ws/src", "/"}, allowed);
  EXPECT_EQ(admitted, (std::vector<std::string>{canon("ext/media"), canon("ws/src")}));
}

}  // namespace
}  // namespace zolt::extension_host
