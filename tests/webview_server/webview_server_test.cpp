#include "webview_server/webview_server.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "base/unique_fd.h"
#include "support/eventually.h"
#include "support/loopback_client.h"
#include "support/slow_clients.h"
#include "support/temp_dir.h"

namespace zolt::webview_server {
namespace {

using test::connect_loopback;
using test::loopback_round_trip;
using test::read_until_close;
using test::send_all;
using test::TempDir;

std::string get(std::uint16_t port, const std::string& host, const std::string& extra = "",
                const std::string& method = "GET", const std::string& target = "/file") {
  return loopback_round_trip(port, fmt::format("{} {} HTTP/1.1\r\nHost: {}\r\n{}Connection: close\r\n\r\n", method, target, host, extra));
}

std::string body_of(const std::string& response) { return response.substr(response.find("\r\n\r\n") + 4); }

class WebviewServer : public ::testing::Test {
 protected:
  void SetUp() override {
    content.resize(1000);
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
    file = dir.write("data.bin", content);
    empty = dir.write("empty.bin", "");
    auto handler = std::make_shared<const WebviewHandler>([this](std::string_view label, std::string_view path) {
      {
        std::lock_guard guard(lock);
        seen.emplace_back(label, path);
      }
      if (path == "/text") return WebviewReply{200, "text/plain; charset=utf-8", std::string("hello")};
      if (path == "/empty") return WebviewReply{200, "application/octet-stream", WebviewFileBody{empty, 0}};
      if (path == "/gone") return WebviewReply{200, "image/png", WebviewFileBody{dir / "missing", 10}};
      return WebviewReply{200, "image/png", WebviewFileBody{file, content.size()}};
    });
    port = webview_server_start(handler, WebviewMode::CrossOrigin).value();
    host = fmt::format("AbC.LocalHost:{}", port);
  }
  TempDir dir;
  std::string content, file, empty, host;
  std::uint16_t port = 0;
  std::mutex lock;
  std::vector<std::pair<std::string, std::string>> seen;
};

TEST_F(WebviewServer, HostCheckAndLabel) {
  for (const std::string& bad : {fmt::format("a.localhost:{}", port + 1), fmt::format("localhost:{}", port),
                                fmt::format("127.0.0.1:{}", port), fmt::format("a.b.localhost:{}", port)}) {
    const auto response = get(port, bad);
    EXPECT_TRUE(response.starts_with("HTTP/1.1 421 Misdirected Request\r\n")) << bad;
    EXPECT_EQ(body_of(response), "not a webview of ZOLTMIRVA");
  }
  EXPECT_TRUE(loopback_round_trip(port, "GET / HTTP/1.1\r\n\r\n").starts_with("HTTP/1.1 421"));
  const auto ok = get(port, host, "", "GET", "/text?v=1#frag");
  EXPECT_EQ(ok, "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 5\r\n"
                "Cache-Control: no-store\r\nCross-Origin-Resource-Policy: cross-origin\r\n"
                "Access-Control-Allow-Origin: *\r\nContent-Security-Policy: sandbox; default-src 'none'\r\n"
                "X-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\nhello");
  std::lock_guard guard(lock);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), (std::pair<std::string, std::string>{"abc", "/text"}));
}

TEST_F(WebviewServer, MethodsAndBadHeads) {
  auto post = loopback_round_trip(port, fmt::format("POST /x HTTP/1.1\r\nHost: {}\r\nContent-Length: 5\r\n\r\nhello", host));
  EXPECT_TRUE(post.starts_with("HTTP/1.1 405 Method Not Allowed\r\n"));
  EXPECT_NE(post.find("Connection: close\r\n"), std::string::npos);
  EXPECT_EQ(body_of(post), "only GET and HEAD");
  EXPECT_TRUE(get(port, host, "", "get").starts_with("HTTP/1.1 405"));
  // A sign or a second length is read differently by other parsers: refused, never guessed at.
  for (const char* lengths : {"Content-Length: +0\r\n", "Content-Length: 0\r\nContent-Length: 0\r\n",
                              "Content-Length: 0\r\ncontent-length: 5\r\n", "Content-Length: 0x0\r\n"}) {
    const auto refused = loopback_round_trip(port, fmt::format("GET /text HTTP/1.1\r\nHost: {}\r\n{}\r\n", host, lengths));
    EXPECT_TRUE(refused.starts_with("HTTP/1.1 400 Bad Request\r\n")) << lengths << refused;
    EXPECT_NE(refused.find("Connection: close\r\n"), std::string::npos);
  }
  EXPECT_TRUE(loopback_round_trip(port, fmt::format("GET /text HTTP/1.1\r\nHost: {}\r\nContent-Length: 0\r\n\r\n", host))
                  .starts_with("HTTP/1.1 200"));
  EXPECT_EQ(loopback_round_trip(port, "GET /\r\n\r\n"), "");
  EXPECT_EQ(loopback_round_trip(port, fmt::format("GET / HTTP/2.0\r\nHost: {}\r\n\r\n", host)), "");
  // The head limit counts every byte of the head, line ends included.
  const std::string start = fmt::format("GET /text HTTP/1.1\r\nHost: {}\r\nConnection: close\r\nX-Pad: ", host);
  const std::size_t pad = 32'768 - start.size() - 4;
  EXPECT_TRUE(loopback_round_trip(port, start + std::string(pad, 'p') + "\r\n\r\n").starts_with("HTTP/1.1 200"));
  EXPECT_EQ(loopback_round_trip(port, start + std::string(pad + 1, 'p') + "\r\n\r\n"), "");
}

TEST_F(WebviewServer, KeepAliveAndHttp10) {
  auto fd = connect_loopback(port);
  const std::string request = fmt::format("GET /text HTTP/1.1\r\nHost: {}\r\n\r\n", host);
  send_all(fd.get(), request + request);
  ::shutdown(fd.get(), SHUT_WR);
  const auto both = read_until_close(fd.get());
  auto count_of = [&](std::string_view needle) {
    std::size_t n = 0;
    for (std::size_t pos = both.find(needle); pos != std::string::npos; pos = both.find(needle, pos + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count_of("HTTP/1.1 200 OK\r\n"), 2u);
  EXPECT_EQ(count_of("Connection: keep-alive\r\n\r\nhello"), 2u);
  const auto old = loopback_round_trip(port, fmt::format("GET /text HTTP/1.0\r\nHost: {}\r\nConnection: keep-alive\r\n\r\n", host));
  EXPECT_NE(old.find("Connection: close\r\n"), std::string::npos);
  const auto closing = loopback_round_trip(port, fmt::format("GET /text HTTP/1.1\r\nHost: {}\r\nConnection: Close\r\n\r\n", host));
  EXPECT_NE(closing.find("Connection: close\r\n"), std::string::npos);
}

TEST_F(WebviewServer, ByteRanges) {
  struct Case {
    std::string range;
    int status;
    std::string content_range;  // empty: none
    std::size_t first = 0, count = 0;
  };
  const std::vector<Case> cases = {
      {"bytes=0-99", 206, "bytes 0-99/1000", 0, 100},
      {"bytes=900-", 206, "bytes 900-999/1000", 900, 100},
      {"bytes=-100", 206, "bytes 900-999/1000", 900, 100},
      {"bytes=-2000", 206, "bytes 0-999/1000", 0, 1000},
      {"bytes=500-5000", 206, "bytes 500-999/1000", 500, 500},
      {"bytes=-0", 416, "bytes */1000"},
      {"bytes=1000-", 416, "bytes */1000"},
      {"bytes=5-4", 416, "bytes */1000"},
      {"bytes=x-1", 416, "bytes */1000"},
      {"bytes=5", 416, "bytes */1000"},
      {"bytes=0-1,5-6", 200, "", 0, 1000},
      {"items=0-1", 200, "", 0, 1000},
  };
  for (const auto& c : cases) {
    const auto response = get(port, host, "Range: " + c.range + "\r\n");
    EXPECT_TRUE(response.starts_with(fmt::format("HTTP/1.1 {} ", c.status))) << c.range << "\n" << response;
    if (!c.content_range.empty()) {
      EXPECT_NE(response.find("Content-Range: " + c.content_range + "\r\n"), std::string::npos) << c.range;
    }
    if (c.status == 416) {
      EXPECT_NE(response.find("Content-Length: 0\r\n"), std::string::npos);
      EXPECT_EQ(body_of(response), "");
    } else {
      EXPECT_EQ(body_of(response), content.substr(c.first, c.count)) << c.range;
      EXPECT_NE(response.find("Accept-Ranges: bytes\r\n"), std::string::npos);
    }
  }
  const auto on_empty = get(port, host, "Range: bytes=0-\r\n", "GET", "/empty");
  EXPECT_TRUE(on_empty.starts_with("HTTP/1.1 416"));
  EXPECT_NE(on_empty.find("Content-Range: bytes */0\r\n"), std::string::npos);
}

TEST_F(WebviewServer, HeadRequestsAndUnreadableFiles) {
  const auto head = get(port, host, "Range: bytes=0-9\r\n", "HEAD");
  EXPECT_TRUE(head.starts_with("HTTP/1.1 206"));
  EXPECT_NE(head.find("Content-Length: 10\r\n"), std::string::npos);
  EXPECT_EQ(body_of(head), "");
  const auto gone = get(port, host, "", "GET", "/gone");
  EXPECT_TRUE(gone.starts_with("HTTP/1.1 404 Not Found\r\n"));
  EXPECT_NE(gone.find("Content-Length: 11\r\n"), std::string::npos);
  EXPECT_EQ(gone.find("Accept-Ranges"), std::string::npos);
  EXPECT_EQ(body_of(gone), "cannot read");
  EXPECT_EQ(body_of(get(port, host, "", "HEAD", "/gone")), "");
}

// Connections that say nothing hold no thread: with two requests served at once, a third client is
// answered while two idle connections stay open, in the same-origin mode's headers.
TEST(WebviewServerLimits, IdleConnectionsDoNotHoldServingSlotsAndSameOriginMode) {
  auto handler = std::make_shared<const WebviewHandler>(
      [](std::string_view, std::string_view) { return WebviewReply{200, "text/plain; charset=utf-8", std::string("x")}; });
  const auto port = webview_server_start(handler, WebviewMode::SameOrigin, {.max_connections = 2}).value();
  auto a = connect_loopback(port);
  auto b = connect_loopback(port);
  const auto served = get(port, fmt::format("x.localhost:{}", port));
  EXPECT_TRUE(served.starts_with("HTTP/1.1 200"));
  EXPECT_NE(served.find("Cross-Origin-Resource-Policy: same-origin\r\n"), std::string::npos);
  EXPECT_EQ(served.find("Access-Control-Allow-Origin"), std::string::npos);
}

std::shared_ptr<const WebviewHandler> text_handler() {
  return std::make_shared<const WebviewHandler>(
      [](std::string_view, std::string_view) { return WebviewReply{200, "text/plain; charset=utf-8", std::string("x")}; });
}

// Clients that connect and say nothing, or trickle a head a byte at a time, take every place for a
// head: a new client takes the place of the oldest of them and is served, and the others are cut off
// when their head is overdue.
TEST(WebviewServerLimits, ANewClientTakesThePlaceOfTheOldestSlowOne) {
  const auto port = webview_server_start(text_handler(), WebviewMode::SameOrigin,
                                         {.head_deadline_ms = 300, .first_byte_ms = 300, .max_pending = 3})
                        .value();
  const std::string head = fmt::format("GET / HTTP/1.1\r\nHost: x.localhost:{}\r\nX-Slow: ", port) + std::string(200, 'y');
  auto silent = connect_loopback(port);
  auto slow = connect_loopback(port);
  auto slower = connect_loopback(port);
  test::Trickle first(slow.get(), head, 20);
  test::Trickle second(slower.get(), head, 50);
  EXPECT_TRUE(get(port, fmt::format("x.localhost:{}", port)).starts_with("HTTP/1.1 200"));
  for (const int fd : {silent.get(), slow.get(), slower.get()}) EXPECT_TRUE(test::closed_without_answer(fd)) << fd;
  EXPECT_TRUE(get(port, fmt::format("x.localhost:{}", port)).starts_with("HTTP/1.1 200"));
}

// Two hundred slow local clients on each loopback address, reconnecting whenever they are cut off, do
// not keep a page's media request out.
TEST_F(WebviewServer, SlowClientsOnBothAddressesDoNotStarveAMediaRequest) {
  const std::string head = fmt::format("GET /file HTTP/1.1\r\nHost: {}\r\n", host);
  test::SlowClients v4(port, head);
  test::SlowClients v6(port, head, {.address = "::1"});
  ASSERT_TRUE(test::eventually([&] { return v4.made() >= 200; }));
  // The IPv6 listener is optional (a machine without ::1 has none); when it is there it is used too.
  (void)test::eventually([&] { return v6.made() >= 200; }, std::chrono::seconds(5));
  const auto started = std::chrono::steady_clock::now();
  const std::string answer = get(port, host);
  test::report_answer_time("the media server", std::chrono::steady_clock::now() - started, v4);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer.substr(0, 40);
  EXPECT_EQ(body_of(answer), content);
}

// A kept-alive connection gets a fresh head deadline for each request, counted from its first byte, so
// a client that pauses between requests is not cut off by an old deadline.
TEST(WebviewServerLimits, KeptAliveConnectionsGetAFreshDeadlinePerRequest) {
  const auto port = webview_server_start(text_handler(), WebviewMode::SameOrigin, {.head_deadline_ms = 300}).value();
  auto fd = connect_loopback(port);
  const std::string request = fmt::format("GET / HTTP/1.1\r\nHost: x.localhost:{}\r\n\r\n", port);
  for (int i = 0; i < 2; ++i) {
    send_all(fd.get(), request);
    std::string answer;
    char buffer[512];
    while (answer.find("\r\n\r\nx") == std::string::npos) {
      const ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, 0);
      ASSERT_GT(n, 0) << i;
      answer.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << i;
    // Longer than a head may take, but well inside the wait for a next request.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
}


// A client that asks for a file and goes away before the answer (a viewer closed while its document
// loads) gives the server a broken connection to write to: that ends the connection, not the program.
TEST(WebviewServerLimits, AClientGoneBeforeItsFileIsSentEndsOnlyItsConnection) {
  TempDir dir;
  const std::string big = dir.write("big.bin", std::string(std::size_t{8} << 20, 'z'));
  // Each request for the file is answered only after its client is gone: a count, not a flag, since on a
  // busy machine the server may reach a request after the next client has gone too. The server outlives
  // the test, so what its handler reads is its own, not the test's.
  struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    int clients_gone = 0;
    int answered = 0;
    std::string big;
  };
  auto gate = std::make_shared<Gate>();
  gate->big = big;
  auto handler = std::make_shared<const WebviewHandler>([gate](std::string_view, std::string_view path) {
    if (path == "/big") {
      std::unique_lock guard(gate->lock);
      gate->changed.wait(guard, [&] { return gate->clients_gone > gate->answered; });
      ++gate->answered;
      return WebviewReply{200, "application/pdf", WebviewFileBody{gate->big, std::size_t{8} << 20}};
    }
    return WebviewReply{200, "text/plain; charset=utf-8", std::string("still here")};
  });
  const auto port = webview_server_start(handler, WebviewMode::CrossOrigin).value();
  const std::string host = fmt::format("x.localhost:{}", port);
  constexpr int kClients = 5;
  for (int round = 0; round < kClients; ++round) {
    {
      auto fd = connect_loopback(port);
      send_all(fd.get(), fmt::format("GET /big HTTP/1.1\r\nHost: {}\r\n\r\n", host));
      // Closed with nothing unread: the server's first write is answered with a reset, its next one
      // fails with EPIPE.
    }
    {
      std::lock_guard guard(gate->lock);
      ++gate->clients_gone;
    }
    gate->changed.notify_all();
  }
  // Every request was read and answered into its broken connection before the server is asked again.
  EXPECT_TRUE(test::eventually([&] {
    std::lock_guard guard(gate->lock);
    return gate->answered == kClients;
  }));
  EXPECT_EQ(body_of(get(port, host, "", "GET", "/text")), "still here");
}

}  // namespace
}  // namespace zolt::webview_server
