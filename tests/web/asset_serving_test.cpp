/*
 * Tests how the built-in pages and scripts are served: a URL is turned into a table key, the key
 * into bytes, and the bytes and name into a content type, with a security policy added for pages.
 * The serving tests run on the real embedded table, so they need the interface to be built in. The
 * policy builder, type detection and percent decoding are then tested alone with small made-up
 * inputs.
 */
#include <gtest/gtest.h>

#include "web/asset_serving.h"

namespace zolt::web {
namespace {

// The marker tells a missing header from one that is present but empty. Names are compared with
// their exact case.
std::string header(const AssetResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return "<absent>";
}

const std::string& index_bytes() {
  static const std::string bytes = *asset_get(embedded_asset_table(), "/index.html");
  return bytes;
}

// Finds the script's key in the page itself, so no file name is fixed here. The 3 takes in ".js"
// after its starting position.
std::string entry_script_key() {
  const auto& html = index_bytes();
  const auto start = html.find("/assets/index-");
  const auto end = html.find(".js", start);
  return html.substr(start, end + 3 - start);
}

TEST(ServeAppAsset, PageFallbacksAnswerIndexWithThePolicy) {
  const auto& table = embedded_asset_table();
  // A path that names no file answers the index page with status 200, even for a missing script,
  // and the host in the URL makes no difference.
  for (const char* url : {"zolt://localhost", "zolt://localhost/", "zolt://localhost/index", "zolt://localhost/assets/",
                          "zolt://localhost/some/where?x=1#y", "zolt://localhost/assets/missing.js",
                          "http://elsewhere/anything"}) {
    const auto response = serve_app_asset(table, url, "zolt://localhost");
    EXPECT_EQ(response.status, 200) << url;
    EXPECT_EQ(response.body, index_bytes()) << url;
    EXPECT_EQ(header(response, "Content-Type"), "text/html") << url;
    EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), "zolt://localhost") << url;
    EXPECT_NE(header(response, "Content-Security-Policy"), "<absent>") << url;
  }
}

TEST(ServeAppAsset, ScriptsAnswerTheirBytesAsJavaScript) {
  const auto& table = embedded_asset_table();
  const std::string key = entry_script_key();
  const auto response = serve_app_asset(table, "zolt://localhost" + key + "?v=1", "zolt://localhost");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, *asset_get(table, key));
  EXPECT_EQ(header(response, "Content-Type"), "text/javascript");
  EXPECT_EQ(header(response, "Content-Security-Policy"), "<absent>");
  // A percent escape in the path names the same file.
  std::string escaped = key;
  // The first dash is the one after "index", so the escaped path must decode back to the same key.
  escaped.replace(escaped.find('-'), 1, "%2D");
  EXPECT_EQ(serve_app_asset(table, "zolt://localhost" + escaped, "zolt://localhost").body, response.body);
}

TEST(ServeAppAsset, PolicyCarriesEachScriptHashOnceInScriptSrcOnly) {
  const auto response = serve_app_asset(embedded_asset_table(), "zolt://localhost/", "zolt://localhost");
  const std::string csp = header(response, "Content-Security-Policy");
  EXPECT_EQ(csp.find("'nonce-"), std::string::npos);
  // Hashes are expected in table order after the fixed sources.
  std::string expected_script_src = "script-src 'self' 'wasm-unsafe-eval'";
  for (const auto& hash : embedded_asset_table().script_hashes) {
    expected_script_src += " ";
    expected_script_src += hash.text;
    const auto first = csp.find(hash.text);
    ASSERT_NE(first, std::string::npos);
    // A second find would mean the hash was also added to another directive, such as style-src.
    EXPECT_EQ(csp.find(hash.text, first + 1), std::string::npos);
  }
  // The closing semicolon shows that nothing follows the last hash in this directive.
  EXPECT_NE(csp.find(expected_script_src + ";"), std::string::npos) << csp;
  for (const char* directive :
       {"default-src 'self'", "style-src 'self' 'unsafe-inline'", "img-src 'self' data: blob: http://*.localhost:*",
        "connect-src 'self' ipc: http://ipc.localhost http://*.localhost:*", "frame-src http://*.localhost:*"}) {
    EXPECT_NE(csp.find(directive), std::string::npos) << directive;
  }
}

TEST(CspHeader, NoncesAndMissingDirectives) {
  std::string page = "<script nonce=\"__ZOLT_SCRIPT_NONCE__\"></script><style nonce=\"__ZOLT_STYLE_NONCE__\">";
  const CspHashSource hashes[] = {{HashKind::Script, "'sha256-a='"}, {HashKind::Style, "'sha256-b='"}};
  // csp_header also edits the page, replacing each placeholder with a nonce. The given policy has
  // no script-src or style-src, so both are created, starting from 'self'.
  const std::string csp = csp_header("default-src 'self'", hashes, page);
  EXPECT_EQ(page.find("__ZOLT_"), std::string::npos);
  // Skips the 7 characters of nonce=" to reach the value; the first one in the page belongs to the
  // script tag.
  const auto nonce_at = page.find("nonce=\"") + 7;
  const std::string nonce = page.substr(nonce_at, page.find('"', nonce_at) - nonce_at);
  EXPECT_NE(csp.find("script-src 'self' 'nonce-" + nonce + "' 'sha256-a='"), std::string::npos) << csp;
  EXPECT_NE(csp.find("style-src 'self' 'nonce-"), std::string::npos) << csp;
  EXPECT_NE(csp.find("'sha256-b='"), std::string::npos);
  // With no placeholder and no hash there is nothing to add, so the policy comes back unchanged.
  std::string plain = "x";
  EXPECT_EQ(csp_header("default-src 'self'", {}, plain), "default-src 'self'");
}

TEST(MimeType, SignaturesThenExtensions) {
  struct Case {
    std::string bytes;
    std::string name;
    std::string type;
  };
  // Content wins over the extension: an HTML document named x.js is still text/html. Unknown or
  // absent extensions fall back to text/html. The explicit lengths keep the NUL bytes in the
  // binary samples.
  const Case cases[] = {
      {std::string("\0asm\1\0\0\0", 8), "onig.wasm", "application/wasm"},
      {"wOF2rest", "font.woff2", "application/font-woff"},
      {std::string("\0\1\0\0\0rest", 9), "codicon.ttf", "application/font-sfnt"},
      {"<!doctype html><html>", "x.js", "text/html"},
      {"<svg xmlns=...>", "icon.svg", "image/svg+xml"},
      {"console.log(1)", "a.mjs", "text/javascript"},
      {"body{}", "a.css", "text/css"},
      {"{}", "a.json", "application/json"},
      {"\x01\x02", "file.bcmap", "text/html"},
      {"plain words", "README", "text/html"},
      {"plain", "notes.txt", "text/plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(mime_type_for(c.bytes, c.name), c.type) << c.name;
}

TEST(PercentDecode, InvalidSequencesBecomeReplacementCharacters) {
  EXPECT_EQ(percent_decode_lossy("a%2Db"), "a-b");
  // Malformed escapes stay as written. %FF is well formed, but its byte is not valid UTF-8, so it
  // becomes U+FFFD, the three bytes EF BF BD.
  EXPECT_EQ(percent_decode_lossy("%zz%4"), "%zz%4");
  EXPECT_EQ(percent_decode_lossy("%FF"), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace zolt::web
