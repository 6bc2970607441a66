// The webview page commands through the dispatcher, and the page served over the real loopback server:
// only under the label the command answered, and only from the extension's folder and the workspace.
#include <gtest/gtest.h>

#include <filesystem>

#include <fmt/format.h>

#include "support/command_harness.h"
#include "support/loopback_client.h"
#include "support/temp_dir.h"

namespace zolt::test {
namespace {

// Runs the page commands through the harness and then fetches the pages over HTTP, so both the
// command's answer and what is really served are checked.
class ExtensionPages : public ::testing::Test {
 protected:
  // The extension lies in the harness's data folder and the workspace in a separate directory.
  // "elsewhere" belongs to neither, so its file serves as the one that must stay out of reach.
  ExtensionPages() {
    ext = harness.data.write("extensions/pub.hello/media/app.js", "app();");
    dir.write("ws/readme.md", "# ws");
    dir.write("elsewhere/key.txt", "private");
    harness.open_workspace({dir / "ws"});
  }

  // The label goes into the Host header, as the first part of a localhost name, which is how the
  // server picks the page. "Connection: close" asks the server to end the connection after this
  // one response.
  std::string get(std::uint16_t port, const std::string& label, const std::string& path) {
    const auto response = loopback_round_trip(
        port, fmt::format("GET {} HTTP/1.1\r\nHost: {}.localhost:{}\r\nConnection: close\r\n\r\n", path, label, port));
    return response;
  }
  // Files are requested by their real absolute path, so links in the temporary directory's own
  // path cannot cause a false 403. The file must exist, as canonical throws otherwise.
  static std::string canon(const std::string& path) { return std::filesystem::canonical(path).string(); }

  CommandHarness harness;
  TempDir dir;
  // The full path of app.js, not of the extension's folder.
  std::string ext;
};

TEST_F(ExtensionPages, ServesUnderItsLabelFromAllowedFoldersOnly) {
  // Four roots are asked for but only two are granted: the extension's own folder and the
  // workspace. The id is given in mixed case and still matches the folder "pub.hello".
  const Json page = harness.ok("exthost_page_set", {{"handle", "webview-1"},
                                                    {"html", "<p>page</p>"},
                                                    {"extensionId", "Pub.Hello"},
                                                    {"roots", {harness.data / "extensions/pub.hello", dir / "ws",
                                                               dir / "elsewhere", "/"}}});
  const std::string label = page["label"];
  const std::uint16_t port = page["port"];
  EXPECT_EQ(page["url"], fmt::format("http://{}.localhost:{}/__zolt/index.html", label, port));

  const auto index = get(port, label, "/__zolt/index.html");
  EXPECT_TRUE(index.starts_with("HTTP/1.1 200 ")) << index;
  EXPECT_TRUE(index.ends_with("\r\n\r\n<p>page</p>"));
  EXPECT_NE(index.find("Cross-Origin-Resource-Policy: same-origin\r\n"), std::string::npos);

  // The file's absolute path is used as the URL path, next to the page itself under "/__zolt/".
  EXPECT_TRUE(get(port, label, canon(ext)).ends_with("app();"));
  EXPECT_TRUE(get(port, label, canon(dir / "ws/readme.md")).ends_with("# ws"));
  // Asked for, but neither the extension's folder nor the workspace: dropped.
  EXPECT_TRUE(get(port, label, canon(dir / "elsewhere/key.txt")).starts_with("HTTP/1.1 403 "));
  // The root "/" was asked for as well; had it been accepted, this file and every other on the
  // machine would be served.
  EXPECT_TRUE(get(port, label, "/etc/hostname").starts_with("HTTP/1.1 403 "));
  // The host's own handle is no address of the page.
  EXPECT_TRUE(get(port, "webview-1", "/__zolt/index.html").starts_with("HTTP/1.1 404 "));

  // Setting it again keeps the address; removing it ends it.
  const Json again = harness.ok("exthost_page_set", {{"handle", "webview-1"}, {"html", "<p>two</p>"}, {"roots", Json::array()}});
  // The same handle keeps its label and port while the content is replaced, so an address handed
  // out earlier stays valid.
  EXPECT_EQ(again["label"], label);
  EXPECT_EQ(again["port"], port);
  EXPECT_TRUE(get(port, label, "/__zolt/index.html").ends_with("<p>two</p>"));
  EXPECT_TRUE(harness.ok("exthost_page_remove", {{"handle", "webview-1"}}).is_null());
  // Removing an unknown handle succeeds too, so a caller need not track whether the page still
  // exists.
  EXPECT_TRUE(harness.ok("exthost_page_remove", {{"handle", "unknown"}}).is_null());
  EXPECT_TRUE(get(port, label, "/__zolt/index.html").ends_with("no such webview"));
}

// A preview may name another installed extension's folder (markdown-math's styles in the Markdown
// preview); an entry of the extensions folder that links out of it, or a folder that is no installed
// extension, stays out.
TEST_F(ExtensionPages, OtherInstalledExtensionsFoldersButNoLinksOut) {
  // The package.json files make these folders installed extensions. The earlier test had none, as
  // an extension's own folder did not need one there.
  harness.data.write("extensions/pub.hello/package.json", R"({"name":"hello","publisher":"pub","version":"1.0.0"})");
  harness.data.write("extensions/pub.math/package.json", R"({"name":"math","publisher":"pub","version":"1.0.0"})");
  const std::string style = harness.data.write("extensions/pub.math/katex.css", "b{}");
  dir.write("elsewhere/package.json", R"({"name":"out","publisher":"pub","version":"1.0.0"})");
  // The target has a valid package.json, so the entry can only be kept out because it leads
  // outside the extensions folder.
  std::filesystem::create_directory_symlink(dir / "elsewhere", harness.data / "extensions/pub.link");
  harness.data.write("extensions/.staging/key.txt", "half-installed");
  // Of the four roots only pub.math is granted. The last one is the extensions folder itself,
  // which would also let in the staging folder and the linked one.
  const Json page = harness.ok("exthost_page_set", {{"handle", "preview"},
                                                    {"html", "<p>math</p>"},
                                                    {"extensionId", "pub.hello"},
                                                    {"roots", {harness.data / "extensions/pub.math", harness.data / "extensions/pub.link",
                                                               harness.data / "extensions/.staging", harness.data / "extensions"}}});
  const std::string label = page["label"];
  const std::uint16_t port = page["port"];
  EXPECT_TRUE(get(port, label, canon(style)).ends_with("b{}"));
  EXPECT_TRUE(get(port, label, canon(dir / "elsewhere/key.txt")).starts_with("HTTP/1.1 403 "));
  EXPECT_TRUE(get(port, label, canon(harness.data / "extensions/.staging/key.txt")).starts_with("HTTP/1.1 403 "));
  // Without an extension, no extension's folder.
  const Json plain = harness.ok("exthost_page_set", {{"handle", "plain"}, {"html", ""}, {"roots", {harness.data / "extensions/pub.math"}}});
  EXPECT_TRUE(get(port, plain["label"], canon(style)).starts_with("HTTP/1.1 403 "));
}

TEST_F(ExtensionPages, Errors) {
  // The capital letter and the underscore make this an invalid handle, and the message repeats it
  // as given.
  EXPECT_EQ(harness.fails("exthost_page_set", {{"handle", "Web_1"}, {"html", ""}, {"roots", Json::array()}}, "InvalidInput"),
            "invalid input: not a webview handle: Web_1");
  // An id with path steps must be refused, because the id is used to find a folder below the
  // extensions folder.
  EXPECT_EQ(harness.fails("exthost_page_set",
                          {{"handle", "a"}, {"html", ""}, {"roots", Json::array()}, {"extensionId", "../x"}},
                          "InvalidInput"),
            "invalid input: not an extension id: ../x");
  // 33,554,433 bytes is one more than 32 MiB (32 × 1,048,576 = 33,554,432).
  EXPECT_EQ(harness.fails("exthost_page_set",
                          {{"handle", "-"}, {"html", std::string(33'554'433, 'x')}, {"roots", Json::array()}},
                          "InvalidInput"),
            "invalid input: the webview page is too large");
}

TEST_F(ExtensionPages, PathsStartTheServerOnce) {
  // Asking for the paths is enough to start the server, before any page is set. The second call
  // must report the same port, or addresses already handed out would stop working.
  const Json first = harness.ok("exthost_paths");
  const Json second = harness.ok("exthost_paths");
  EXPECT_EQ(first["webviewPort"], second["webviewPort"]);
  EXPECT_GT(first["webviewPort"].get<int>(), 0);
  EXPECT_EQ(first["dataDir"], harness.state->data_dir + "/exthost");
  EXPECT_TRUE(first["script"].get<std::string>().ends_with("host.cjs"));
  // The pages are served on that same port.
  const Json page = harness.ok("exthost_page_set", {{"handle", "p"}, {"html", "x"}, {"roots", Json::array()}});
  EXPECT_EQ(page["port"], first["webviewPort"]);
}

}  // namespace
}  // namespace zolt::test
