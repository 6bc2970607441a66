/*
 * Keeps the HTML and readable folders of each webview and answers page requests for them.
 * set_webview_page ties a handle to a random label and stores the page under that label; a request
 * arrives with the label and a path, and serve_page_request answers with the stored HTML or with a
 * file from the page's roots. Both maps sit behind one lock and change together, so a label found
 * through a handle has a page. webview_pages_port starts the server on first use and routes its
 * requests to serve_page_request.
 */
#include "extension_host/webview_pages.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <utility>

#include "base/real_path.h"
#include "base/root_dir.h"
#include "base/unicode.h"
#include "base/unique_fd.h"
#include "base/uuid.h"
#include "workspace/path_confinement.h"

namespace zolt::extension_host {

namespace {

constexpr std::string_view kTextPlain = "text/plain; charset=utf-8";

struct ContentType {
  std::string_view extension;
  std::string_view type;
};

// Extensions are written in lower case without the dot, because content_type_for lowers the name's
// extension before it compares.
constexpr ContentType kContentTypes[] = {
    {"html", "text/html; charset=utf-8"},
    {"htm", "text/html; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"cjs", "text/javascript; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"md", "text/plain; charset=utf-8"},
    {"txt", "text/plain; charset=utf-8"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"ico", "image/x-icon"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"wasm", "application/wasm"},
    {"pdf", "application/pdf"},
    {"mp3", "audio/mpeg"},
    {"wav", "audio/wav"},
    {"mp4", "video/mp4"},
    {"webm", "video/webm"},
};

webview_server::WebviewReply text_reply(std::uint16_t status, std::string_view text) {
  return {status, std::string(kTextPlain), std::string(text)};
}

int hex_value(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// A label from 128 random bits: a letter first, so that it is always a valid host label.
std::string new_label() { return "w" + base::random_hex(16); }

}  // namespace

// These are the limits of a DNS host label: 1 to 63 characters, no hyphen at either end. Upper
// case is refused rather than lowered, so two spellings cannot name one webview.
bool is_webview_handle(std::string_view handle) {
  if (handle.empty() || handle.size() > 63 || handle.front() == '-' || handle.back() == '-') return false;
  for (const char ch : handle) {
    const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-';
    if (!ok) return false;
  }
  return true;
}

std::optional<std::string> decode_path_segment(std::string_view segment) {
  std::string out;
  out.reserve(segment.size());
  for (std::size_t i = 0; i < segment.size(); ++i) {
    if (segment[i] != '%') {
      out += segment[i];
      continue;
    }
    // Both digits must be present: "%41" passes and gives 4 * 16 + 1 = 65, "A", while "%4" is
    // refused.
    if (i + 2 >= segment.size()) return std::nullopt;
    const int high = hex_value(segment[i + 1]);
    const int low = hex_value(segment[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  // Checked on the whole result, since one character may span several escapes, as in "%C3%A9".
  // Decoding is a single pass, so "%2541" ends as the text "%41".
  if (!base::is_valid_utf8(out)) return std::nullopt;
  return out;
}

std::string content_type_for(std::string_view path) {
  constexpr std::string_view kUnknown = "application/octet-stream";
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::string(kUnknown);
  const std::size_t dot = name.rfind('.');
  // A name such as ".html" or "page." has no extension here; "app.min.JS" yields "JS", which is
  // lowered to "js" below.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return std::string(kUnknown);
  std::string extension(name.substr(dot + 1));
  if (!base::is_valid_utf8(extension)) return std::string(kUnknown);
  for (char& ch : extension) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  for (const auto& entry : kContentTypes) {
    if (entry.extension == extension) return std::string(entry.type);
  }
  return std::string(kUnknown);
}

// Requested roots are resolved before the comparison, so a link inside an allowed folder that
// points elsewhere is judged by its target. The allowed folders are compared as given. Roots that
// cannot be resolved or lie outside are dropped without an error, so the result may be empty.
std::vector<std::string> admitted_roots(const std::vector<std::string>& requested,
                                        const std::vector<std::string>& allowed) {
  std::vector<std::string> out;
  for (const auto& root : requested) {
    auto real = base::real_path(root);
    if (!real) continue;
    for (const auto& folder : allowed) {
      if (workspace::path_is_within(*real, folder)) {
        out.push_back(std::move(*real));
        break;
      }
    }
  }
  return out;
}

// The roots are stored unchanged, and serve_page_request compares them with canonical paths, so
// pass them in the form admitted_roots returns.
Result<std::string> set_webview_page(WebviewPages& pages, std::string_view handle, std::string html,
                                     std::vector<std::string> roots) {
  if (html.size() > kWebviewPageHtmlLimit) return std::unexpected(AppError::invalid_input("the webview page is too large"));
  if (!is_webview_handle(handle)) {
    return std::unexpected(AppError::invalid_input("not a webview handle: " + base::lossy_utf8(handle)));
  }
  std::lock_guard guard(pages.lock);
  auto found = pages.labels.find(handle);
  // A known handle keeps its label, so replacing the HTML leaves the page's address as it was.
  // After remove_webview_page the same handle gets a new label, and requests with the old one end
  // in 404.
  std::string label = found != pages.labels.end() ? found->second : new_label();
  pages.labels[std::string(handle)] = label;
  pages.pages[label] = WebviewPage{std::move(html), std::move(roots)};
  return label;
}

void remove_webview_page(WebviewPages& pages, std::string_view handle) {
  std::lock_guard guard(pages.lock);
  auto found = pages.labels.find(handle);
  if (found == pages.labels.end()) return;
  // The page goes first because its key is read through the iterator that the next line
  // invalidates.
  pages.pages.erase(found->second);
  pages.labels.erase(found);
}

webview_server::WebviewReply serve_page_request(WebviewPages& pages, std::string_view label, std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  std::string canonical;
  std::string root;
  {
    // The lock covers the use of the page entry; the canonical path and the root are copied out,
    // so the file is opened without holding up other pages.
    std::lock_guard guard(pages.lock);
    auto found = pages.pages.find(label);
    if (found == pages.pages.end()) return text_reply(404, "no such webview");
    // Compared before any decoding, so the index is served from memory and needs no root.
    if (path == kWebviewIndexPath) return {200, "text/html; charset=utf-8", found->second.html};
    std::string file;
    std::size_t start = 0;
    while (true) {
      const std::size_t slash = path.find('/', start);
      const std::string_view raw =
          path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
      auto segment = decode_path_segment(raw);
      // The tests see decoded text, so "%2e%2e" is refused like "..". Access itself is decided
      // later, on the resolved path.
      if (!segment || *segment == ".." || segment->find('\\') != std::string::npos ||
          segment->find('\0') != std::string::npos) {
        return text_reply(400, "bad path");
      }
      // The request path spells an absolute file path: "home/me/a%20b.css" becomes "/home/me/a
      // b.css".
      file += '/';
      file += *segment;
      if (slash == std::string_view::npos) break;
      start = slash + 1;
    }
    auto real = base::real_path(file);
    if (!real) return text_reply(404, "not found");
    canonical = std::move(*real);
    for (const auto& candidate : found->second.roots) {
      if (workspace::path_is_within(canonical, candidate)) {
        root = candidate;
        break;
      }
    }
    if (root.empty()) return text_reply(403, "outside the webview's folders");
  }
  // The canonical path holds no link, so it is opened beneath its root with none followed: a link put
  // on its way after the check above is refused instead of being followed out of the folder, and the
  // descriptor checked here is the one the server reads.
  std::string relative;
  std::string folder = root;
  if (canonical.size() > root.size()) {
    // With root /home/me/ext, the file /home/me/ext/media/a.css becomes media/a.css. The root "/"
    // already ends in the separator, so one character is skipped instead of its length plus one.
    relative = canonical.substr(root == "/" ? 1 : root.size() + 1);
  } else {
    // A root that names a file admits that file alone: open it beneath its parent folder.
    const std::size_t slash = canonical.rfind('/');
    // For the root /home/me/a.png this gives the folder /home/me and the name a.png.
    folder = slash == 0 ? "/" : canonical.substr(0, slash);
    relative = canonical.substr(slash + 1);
  }
  base::UniqueFd folder_fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder_fd) return text_reply(404, "not found");
  auto opened = std::make_shared<base::UniqueFd>();
  struct stat info {};
  // Reached when both the root and the requested path are "/", which leaves no name to open.
  if (relative.empty()) return text_reply(404, "not found");
  // O_NONBLOCK keeps the open of a named pipe from waiting for a writer; the regular file test
  // then turns it away. O_NOCTTY keeps a terminal device from becoming the controlling terminal.
  if (base::open_beneath(folder_fd.get(), relative, O_RDONLY | O_NOCTTY | O_NONBLOCK, 0, *opened) != 0 ||
      ::fstat(opened->get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return text_reply(404, "not found");
  }
  if (static_cast<std::uint64_t>(info.st_size) > kWebviewFileLimit) return text_reply(413, "too large");
  // The body shares ownership of the descriptor, so the file stays open after this function
  // returns.
  return {200, content_type_for(canonical),
          webview_server::WebviewFileBody{canonical, static_cast<std::uint64_t>(info.st_size), true, std::move(opened)}};
}

// The lock is held through the start, so concurrent callers share one server. A failed start
// leaves the port unset, and the next call tries again.
Result<std::uint16_t> webview_pages_port(const std::shared_ptr<WebviewPages>& pages) {
  std::lock_guard guard(pages->port_lock);
  if (pages->port) return *pages->port;
  // A weak reference, so that the handler does not keep the page table alive; locking it holds the
  // table for the length of one request, and once the table is gone requests get 404.
  std::weak_ptr<WebviewPages> weak = pages;
  auto handler = std::make_shared<const webview_server::WebviewHandler>([weak](std::string_view label, std::string_view path) {
    const auto table = weak.lock();
    if (!table) return text_reply(404, "no such webview");
    return serve_page_request(*table, label, path);
  });
  const auto port = TRY(webview_server::webview_server_start(std::move(handler), webview_server::WebviewMode::SameOrigin));
  pages->port = port;
  return port;
}

}  // namespace zolt::extension_host
