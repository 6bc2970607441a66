// The loopback HTTP/1.1 server that serves extension pages and media under "label.localhost:port".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.h"
#include "base/unique_fd.h"

namespace zolt::webview_server {

// A file the server streams, honouring one byte range: the descriptor `opened` when the handler has
// opened the file itself (read by offset, so one descriptor may serve many requests), else `path`,
// opened by the server; with `no_follow` a final symbolic link is then not followed.
struct WebviewFileBody {
  std::string path;
  std::uint64_t length = 0;
  bool no_follow = false;
  std::shared_ptr<const base::UniqueFd> opened;
};

struct WebviewReply {
  std::uint16_t status = 200;
  std::string content_type;
  std::variant<std::string, WebviewFileBody> body;
};

// Called from many connection threads at once with the host's first label and the request path.
using WebviewHandler = std::function<WebviewReply(std::string_view label, std::string_view path)>;

enum class WebviewMode { SameOrigin, CrossOrigin };

struct WebviewServerOptions {
  // How long a kept-alive connection may wait for its next request, and a reply for the client to
  // take each part of its answer.
  std::int64_t receive_timeout_ms = 60'000;
  // How long a whole request head may take, counted from the connection (the first request) or from
  // its first byte (later ones): a client that trickles bytes is cut off here.
  std::int64_t head_deadline_ms = 5'000;
  // A new connection that sends nothing for this long is closed.
  std::int64_t first_byte_ms = 2'000;
  // Requests answered at once; further complete heads wait their turn.
  std::size_t max_connections = 256;
  // Connections whose head is still arriving, kept-alive ones waiting for their next request included;
  // when all are taken the oldest is closed, so a slow client never keeps a page's request out.
  std::size_t max_pending = 1'024;
};

// Binds 127.0.0.1 on a free port (and [::1] on the same port when it can) and serves until the
// program exits; answers the port.
Result<std::uint16_t> webview_server_start(std::shared_ptr<const WebviewHandler> handler, WebviewMode mode,
                                           WebviewServerOptions options = {});

}  // namespace zolt::webview_server
