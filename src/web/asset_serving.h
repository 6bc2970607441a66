// Answers the asset scheme's requests from the embedded table: fallbacks, MIME types and the
// content security policy of HTML pages.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "web/asset_table.h"

namespace zolt::web {

// The application's asset URL: the page's origin.
inline constexpr std::string_view kAssetUrl = "zolt://localhost";

// The configured policy before the script hash sources are added.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob: http://*.localhost:*; media-src 'self' data: blob: http://*.localhost:*; "
    "font-src 'self' data:; worker-src 'self' blob:; connect-src 'self' ipc: http://ipc.localhost "
    "http://*.localhost:*; frame-src http://*.localhost:*";

// Words a page may carry where a fresh nonce belongs.
inline constexpr std::string_view kScriptNoncePlaceholder = "__ZOLT_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNoncePlaceholder = "__ZOLT_STYLE_NONCE__";

struct AssetResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// Answers one request of the asset scheme; `page_origin` is the origin of the calling view's page.
AssetResponse serve_app_asset(const EmbeddedAssetTable& table, std::string_view url, std::string_view page_origin);

// The policy header for an HTML answer; replaces nonce placeholders in `page_text`.
std::string csp_header(std::string_view policy, std::span<const CspHashSource> hashes, std::string& page_text);

// The MIME type of an answer from its bytes and the request name.
std::string mime_type_for(std::string_view bytes, std::string_view request_name);

// Decodes %XX escapes; invalid UTF-8 in the result becomes U+FFFD.
std::string percent_decode_lossy(std::string_view text);

}  // namespace zolt::web
