// Extension webview pages: registering a page under an unguessable label and answering the requests of
// its frame with the page's HTML and the files inside its folders.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "extension_host/webview_pages_state.h"
#include "webview_server/webview_server.h"

namespace zolt::extension_host {

inline constexpr std::size_t kWebviewPageHtmlLimit = 33'554'432;
inline constexpr std::uint64_t kWebviewFileLimit = 268'435'456;
// The address of a page's HTML beneath its host.
inline constexpr std::string_view kWebviewIndexPath = "__zolt/index.html";

// 1 to 63 bytes of a-z, 0-9 and "-", not beginning or ending with "-": one label of a host name.
bool is_webview_handle(std::string_view handle);

// Percent-decoding of one path segment; nothing when a "%" is not followed by two hex digits or the
// result is not UTF-8.
std::optional<std::string> decode_path_segment(std::string_view segment);

// The content type served for a file, by its name's extension.
std::string content_type_for(std::string_view path);

// The requested roots made canonical, without those that cannot be resolved and those that lie in none
// of `allowed` (canonical folders: the extension's own folder and the workspace roots).
std::vector<std::string> admitted_roots(const std::vector<std::string>& requested,
                                        const std::vector<std::string>& allowed);

// Registers (or replaces) the page of `handle` with roots already admitted; answers the page's label.
Result<std::string> set_webview_page(WebviewPages& pages, std::string_view handle, std::string html,
                                     std::vector<std::string> roots);

// Forgets the page of `handle`; an unknown handle is no error.
void remove_webview_page(WebviewPages& pages, std::string_view handle);

// Answers one request of a page's frame: `label` is the host's first label, `path` the request path
// without query or fragment, not yet decoded.
webview_server::WebviewReply serve_page_request(WebviewPages& pages, std::string_view label, std::string_view path);

// The pages server's port, starting the server on first use.
Result<std::uint16_t> webview_pages_port(const std::shared_ptr<WebviewPages>& pages);

}  // namespace zolt::extension_host
