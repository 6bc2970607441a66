/*
 * Checks how a plugin's pane page becomes one self-contained HTML text and how a plugin image
 * becomes a data URL. The fixture lays an installed plugin out on disk. Some tests hand page text
 * straight to the inliner; others go through the plugins folder by plugin id, and those must write
 * a manifest first. Expected pages are the policy tag plus the rewritten markup, mostly compared
 * byte for byte.
 */
#include "plugins/plugin_pane.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/base64.h"
#include "support/temp_dir.h"

namespace zolt::plugins {
namespace {

namespace fs = std::filesystem;

// Compared as exact text, so a change to the policy has to be made here too. Everything not listed
// falls to default-src 'none'; images and fonts may come from data: URLs alone, which is why
// references are inlined.
const std::string kPolicy =
    R"(<meta http-equiv="Content-Security-Policy" content="default-src 'none'; img-src data:; style-src 'unsafe-inline'; font-src data:; form-action 'none'; base-uri 'none'">)";

// An installed plugin "demo" with a pane page, stylesheets and images.
class PaneTest : public ::testing::Test {
 protected:
  // canonical() needs an existing path, so it is applied to the temporary folder and the rest is
  // appended as text. The root handed to the inliner thus starts from a path without links.
  PaneTest() {
    plugins = fs::canonical(data.path()).string() + "/plugins";
    root = plugins + "/demo";
    // The </style> inside the comment would end an inlined style element early, so this sheet
    // shows whether it gets escaped.
    put("css/main.css", "body { color: red } /* </style> */ .x { background: url(img/bg.png) }");
    put("notes.txt", "p { }");
    put("img/Logo.PNG", "PNGDATA");
    put("img/pic.svg", "<svg/>");
    put("icons/x.bmp", "BM");
    // A folder with an image's name: it passes a check of the extension but has no bytes to read.
    fs::create_directories(root + "/icons/x.png");
  }

  void put(const std::string& relative, const std::string& content) { data.write("plugins/demo/" + relative, content); }

  // Needed before plugin_pane_html and plugin_image, which find the plugin by id. The html value
  // is spliced into the JSON unescaped, so it must hold no quotes or backslashes.
  void manifest(const std::string& html = "index.html") {
    put("zoltmirva-plugin.json", R"({"id": "demo", "name": "Demo", "version": "1", "contributes": {"panes": [)"
                                 R"({"id": "main", "title": "Main", "html": ")" +
                                     html + R"("}]}})");
  }

  // The root serves as both folder arguments, so references in these pages resolve against the
  // plugin's top folder.
  std::string inline_page(const std::string& page, std::uint64_t cap = kPaneAnswerCap) {
    return inline_pane_html(page, root, root, cap);
  }

  test::TempDir data;
  std::string plugins;
  std::string root;
};

std::string png_url(const std::string& bytes) {
  return "data:image/png;base64," + base::base64_encode(bytes);
}

TEST_F(PaneTest, PolicyComesBeforeAnythingThatCouldLoad) {
  struct Case {
    std::string page;
    std::string expected;
  };
  // The whole output is compared, so these cases also show that the rest of the page is left
  // unchanged.
  const std::vector<Case> cases{
      {"<html><head><title>t</title></head></html>", kPolicy + "<html><head><title>t</title></head></html>"},
      {"<p>no head</p>", kPolicy + "<p>no head</p>"},
      // A <header> or a head tag hidden in a comment must not carry the policy behind content.
      {"<header>h</header><head></head>", kPolicy + "<header>h</header><head></head>"},
      {"<!-- <head> --><link rel=preload href=x><HEAD lang=en>",
       kPolicy + "<!-- <head> --><link rel=preload href=x><HEAD lang=en>"},
      // Only a leading document type declaration may stand before it (so the page keeps standards mode).
      {"\n<!DOCTYPE html><html><head></head>", "\n<!DOCTYPE html>" + kPolicy + "<html><head></head>"},
  };
  for (const auto& c : cases) EXPECT_EQ(inline_page(c.page), c.expected) << c.page;
}

TEST_F(PaneTest, StylesheetsAreInlinedOrDropped) {
  // One byte over the cap, the smallest size that must be refused.
  put("big.css", std::string(kPaneFileCap + 1, 'a'));
  put("bad.css", "\xff");
  // The C++ literal's double backslash is one in the output: <\/style> no longer closes the
  // element. The relative url() inside the sheet is left as written.
  const std::string inlined = "<style>body { color: red } /* <\\/style> */ .x { background: url(img/bg.png) }</style>";
  struct Case {
    std::string link;
    std::string expected;
  };
  // A query or fragment is cut off before the file is looked up, and tag and attribute names match
  // in any case, with or without quotes. notes.txt exists in the plugin but is no .css file, so
  // its link is dropped. A link that is no stylesheet stays as it was.
  const std::vector<Case> cases{
      {R"(<link rel="stylesheet" href="css/main.css?v=3">)", inlined},
      {"<LINK REL=stylesheet\nHREF='css/main.css#top'>", inlined},
      {R"(<link rel="stylesheet" href="https://cdn.example/x.css">)", ""},
      {R"(<link rel="stylesheet" href="css/missing.css">)", ""},
      {R"(<link rel="stylesheet" href="../../x.css">)", ""},
      {R"(<link rel="stylesheet" href="notes.txt">)", ""},
      {R"(<link rel="stylesheet" href="big.css">)", ""},
      {R"(<link rel="stylesheet" href="bad.css">)", ""},
      {R"(<link rel="stylesheet">)", ""},
      {R"(<link rel="icon" href="img/Logo.PNG">)", R"(<link rel="icon" href="img/Logo.PNG">)"},
  };
  // The surrounding <i> shows that a dropped link takes nothing beside it along.
  for (const auto& c : cases)
    EXPECT_EQ(inline_page("<i>" + c.link + "</i>"), kPolicy + "<i>" + c.expected + "</i>") << c.link;
}

TEST_F(PaneTest, SourcesBecomeDataUrlsOrEmpty) {
  fs::create_directories(data / "outside");
  data.write("outside/secret.png", "SECRET");
  // The target is relative to the link's own folder. The name says PNG but the file is an SVG, and
  // the expected data URL carries the target's type.
  fs::create_symlink("img/pic.svg", root + "/icon.png");
  fs::create_symlink(data / "outside/secret.png", root + "/out.png");
  struct Case {
    std::string element;
    std::string expected;
  };
  // The original quote style is kept around the new value. An existing lower-case data:image URL
  // passes through, while DATA:x is emptied. A refused source leaves the element in place with an
  // empty src.
  const std::vector<Case> cases{
      {R"(<img src="img/Logo.PNG">)", R"(<img src=")" + png_url("PNGDATA") + R"(">)"},
      {R"(<img src='img/Logo.PNG'>)", "<img src='" + png_url("PNGDATA") + "'>"},
      {R"(<img src="data:image/png;base64,AAAA">)", R"(<img src="data:image/png;base64,AAAA">)"},
      {R"(<img src="DATA:x">)", R"(<img src="">)"},
      {R"(<script src="app.js"></script>)", R"(<script src=""></script>)"},
      {R"(<img src="icon.png">)", R"(<img src="data:image/svg+xml;base64,)" + base::base64_encode("<svg/>") + R"(">)"},
      {R"(<img src="out.png">)", R"(<img src="">)"},
      {R"(<img src="/etc/x.png">)", R"(<img src="">)"},
      {R"(<iframe src="http://example.com/"></iframe>)", R"(<iframe src=""></iframe>)"},
  };
  for (const auto& c : cases) EXPECT_EQ(inline_page(c.element), kPolicy + c.expected) << c.element;
}

TEST_F(PaneTest, TheWholeAnswerIsCapped) {
  // Each reference alone is small; together they would pass the cap, so the later ones are left empty.
  const std::string url = png_url("PNGDATA");
  std::string page;
  for (int i = 0; i < 10; ++i) page += R"(<img src="img/Logo.PNG">)";
  // One URL is 22 bytes of prefix plus 12 of base64, 34 in all, so the cap is 102. The page's own
  // markup is already 10 × 24 = 240 bytes, yet three images are filled: the cap counts the inlined
  // data, and a fourth would need 136.
  const std::string answer = inline_page(page, url.size() * 3);
  std::size_t filled = 0;
  for (std::size_t at = 0; (at = answer.find(url, at)) != std::string::npos; at += url.size()) ++filled;
  EXPECT_EQ(filled, 3u);
  EXPECT_NE(answer.find(R"(<img src="">)"), std::string::npos);
}

TEST_F(PaneTest, PaneHtmlCommandsAndTheirErrors) {
  // The page sits in a subfolder, so its references resolve against pages/ and may climb with ../
  // as long as they stay inside the plugin.
  manifest("pages/index.html");
  put("pages/index.html", R"(<head></head><link rel="stylesheet" href="../css/main.css"><img src="../img/Logo.PNG">)");
  auto page = plugin_pane_html(plugins, "demo", "main");
  ASSERT_TRUE(page.has_value()) << app_error_message(page.error());
  EXPECT_NE(page->find("<style>body"), std::string::npos);
  EXPECT_NE(page->find(png_url("PNGDATA")), std::string::npos);

  const auto message = [&](std::string_view id, std::string_view pane) {
    auto answer = plugin_pane_html(plugins, id, pane);
    return answer ? std::string("ok") : app_error_message(answer.error());
  };
  EXPECT_EQ(message("demo", "other"), "not found: pane other in plugin demo");
  EXPECT_EQ(message("ghost", "main"), "not found: plugin ghost");
  // An upper-case letter makes the id malformed, which is reported differently from a well-formed
  // id with no plugin.
  EXPECT_EQ(message("Demo", "main"), "invalid input: \"Demo\" is not a plugin id");

  // The cap is inclusive: a page of exactly that size is answered, one byte more is refused.
  put("pages/index.html", std::string(kPaneFileCap, 'x'));
  EXPECT_EQ(message("demo", "main"), "ok");
  put("pages/index.html", std::string(kPaneFileCap + 1, 'x'));
  EXPECT_EQ(message("demo", "main"), "invalid input: pages/index.html is larger than 2 MB");
  put("pages/index.html", "\xfe");
  EXPECT_EQ(message("demo", "main"), "file is not valid UTF-8 text: pages/index.html");
}

TEST_F(PaneTest, ImagesAsDataUrls) {
  manifest();
  fs::create_symlink("img/pic.svg", root + "/icon.png");
  put("big.png", std::string(kPaneFileCap + 1, 'p'));
  const auto answer = [&](std::string_view path) {
    auto url = plugin_image(plugins, "demo", path);
    return url ? *url : app_error_message(url.error());
  };
  EXPECT_EQ(answer("img/Logo.PNG"), png_url("PNGDATA"));
  // A dot segment in the middle of a path is accepted; a leading one is refused below.
  EXPECT_EQ(answer("img/./Logo.PNG"), png_url("PNGDATA"));
  EXPECT_EQ(answer("icon.png"), "data:image/svg+xml;base64," + base::base64_encode("<svg/>"));
  EXPECT_EQ(answer("icons/x.bmp"), "invalid input: icons/x.bmp is not an SVG, PNG, JPEG, GIF or WebP image under 2 MB");
  EXPECT_EQ(answer("big.png"), "invalid input: big.png is not an SVG, PNG, JPEG, GIF or WebP image under 2 MB");
  // The folder made by the fixture: its extension is accepted, but it counts as missing.
  EXPECT_EQ(answer("icons/x.png"), "not found: icons/x.png in plugin demo");
  EXPECT_EQ(answer("../other/icon.png"), "invalid input: \"../other/icon.png\" is not a path inside the plugin");
  EXPECT_EQ(answer("/etc/x.png"), "invalid input: \"/etc/x.png\" is not a path inside the plugin");
  EXPECT_EQ(answer("./icon.png"), "invalid input: \"./icon.png\" is not a path inside the plugin");
  fs::create_directories(data / "outside");
  data.write("outside/o.png", "O");
  fs::create_symlink(data / "outside/o.png", root + "/out.png");
  // The path itself is well formed, so a link leading out of the plugin is answered as not found,
  // not as a bad path.
  EXPECT_EQ(answer("out.png"), "not found: out.png in plugin demo");
}

}  // namespace
}  // namespace zolt::plugins
