#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "agents/hook_receiver.h"
#include "base/thread.h"
#include "platform/events.h"
#include "support/eventually.h"
#include "support/head_flood.h"
#include "support/loopback_client.h"
#include "support/slow_clients.h"
#include "terminals/control.h"
#include "terminals/spawn.h"
#include "terminals/terminal_hook_sink.h"

namespace zolt::agents {
namespace {

constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

// Every "agent-hook" the sink announces, in order.
class HookEvents {
 public:
  HookEvents() {
    m_previous = platform::set_event_emitter([this](std::string_view name, const Json& payload) {
      if (name != "agent-hook") return;
      std::lock_guard lock(m_mutex);
      m_ids.push_back(payload.get<std::uint32_t>());
      m_changed.notify_all();
    });
  }
  ~HookEvents() { platform::set_event_emitter(m_previous); }
  std::vector<std::uint32_t> ids() {
    std::lock_guard lock(m_mutex);
    return m_ids;
  }
  bool wait_for(std::size_t count) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_ids.size() >= count; });
  }

 private:
  platform::EventEmitter m_previous;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<std::uint32_t> m_ids;
};

// A receiver on a real loopback port in front of a real terminal (/bin/cat) that holds kToken.
class HookReceiverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    terminals::TerminalSpawnRequest request;
    request.program = "/bin/cat";
    request.cwd = "/tmp";
    request.title = "agent";
    request.agent = true;
    request.hook_token = kToken;
    auto info = terminals::spawn_terminal(table, [this] { return ++next_id; }, std::move(request), std::nullopt,
                                          std::nullopt);
    ASSERT_TRUE(info) << app_error_message(info.error());
    terminal_id = info->id;

    auto listener = bind_hook_listener();
    ASSERT_TRUE(listener);
    port = listener->port;
    listener_fd = listener->fd.get();
    HookReceiverOptions options;
    options.head_deadline_ms = 1500;
    options.body_deadline_ms = 1500;
    accept_thread = std::thread([fd = std::make_shared<base::UniqueFd>(std::move(listener->fd)), this, options] {
      hook_accept_loop(std::move(*fd), port, sink, options);
    });
  }
  void TearDown() override {
    if (accept_thread.joinable()) {
      ::shutdown(listener_fd, SHUT_RDWR);
      accept_thread.join();
    }
    (void)terminals::terminal_remove(table, terminal_id, nullptr);
  }

  std::string request(std::string_view head_extra, std::string_view body = "{}", std::string_view target = "/hook/Stop",
                      std::string_view method = "POST") {
    return fmt::format("{} {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nAuthorization: Bearer {}\r\n{}Content-Length: {}\r\n\r\n{}",
                       method, target, port, kToken, head_extra, body.size(), body);
  }
  // The status line of the answer to `raw`, or "" when the connection closed without one.
  std::string status_of(std::string_view raw) {
    const std::string answer = zolt::test::loopback_round_trip(port, raw);
    return answer.substr(0, answer.find("\r\n"));
  }
  Json hook_state() { return terminals::terminal_info(*terminals::terminal_get(*table, terminal_id).value()).hook.value_or(Json()); }

  std::shared_ptr<terminals::TerminalTable> table = std::make_shared<terminals::TerminalTable>();
  std::shared_ptr<terminals::TerminalHookSink> sink = std::make_shared<terminals::TerminalHookSink>(table);
  std::atomic<std::uint32_t> next_id{0};
  std::uint32_t terminal_id = 0;
  std::uint16_t port = 0;
  int listener_fd = -1;
  std::thread accept_thread;
};

TEST_F(HookReceiverTest, AValidHookUpdatesTheTerminalAndAnnouncesIt) {
  HookEvents events;
  const std::string body = R"({"tool_name":"Bash","tool_input":{"command":"npm test"},
    "session_id":"0b3c0a51-7d2e-4d36-9c57-0e2f4b1d9a10"})";
  const std::string answer = zolt::test::loopback_round_trip(port, request("", body, "/hook/PreToolUse"));
  EXPECT_EQ(answer, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  ASSERT_TRUE(events.wait_for(1));
  EXPECT_EQ(events.ids(), std::vector<std::uint32_t>{terminal_id});
  const Json hook = hook_state();
  EXPECT_EQ(hook["state"], "working");
  EXPECT_EQ(hook["doing"], "Bash: npm test");
  EXPECT_EQ(hook["event"], "PreToolUse");
  EXPECT_EQ(hook["conversationId"], "0b3c0a51-7d2e-4d36-9c57-0e2f4b1d9a10");
  EXPECT_EQ(hook["events"], 1);
}

struct StatusCase {
  const char* name;
  std::string raw;  // "{port}" and "{token}" are filled in
  const char* status;
};

TEST_F(HookReceiverTest, RefusalsCarryTheirExactStatus) {
  const std::string ok_auth = "Authorization: Bearer {token}\r\n";
  const std::string ok_host = "Host: 127.0.0.1:{port}\r\n";
  const std::string length = "Content-Length: 2\r\n\r\n{}";
  const std::vector<StatusCase> cases = {
      {"get", "GET /hook/Stop HTTP/1.1\r\n" + ok_host + ok_auth + length, "HTTP/1.1 405 Method Not Allowed"},
      {"lower-case post", "post /hook/Stop HTTP/1.1\r\n" + ok_host + ok_auth + length, "HTTP/1.1 405 Method Not Allowed"},
      {"empty head", "\r\n", "HTTP/1.1 405 Method Not Allowed"},
      {"query", "POST /hook/Stop?x=1 HTTP/1.1\r\n" + ok_host + ok_auth + length, "HTTP/1.1 404 Not Found"},
      {"no event", "POST /hook/ HTTP/1.1\r\n" + ok_host + ok_auth + length, "HTTP/1.1 404 Not Found"},
      {"41 letters", "POST /hook/" + std::string(41, 'a') + " HTTP/1.1\r\n" + ok_host + ok_auth + length,
       "HTTP/1.1 404 Not Found"},
      {"40 letters", "POST /hook/" + std::string(39, 'a') + "9 HTTP/1.1\r\n" + ok_host + ok_auth + length,
       "HTTP/1.1 200 OK"},
      {"other path", "POST /hooks/Stop HTTP/1.1\r\n" + ok_host + ok_auth + length, "HTTP/1.1 404 Not Found"},
      {"no host", "POST /hook/Stop HTTP/1.1\r\n" + ok_auth + length, "HTTP/1.1 403 Forbidden"},
      {"localhost", "POST /hook/Stop HTTP/1.1\r\nHOST: localhost:{port}\r\n" + ok_auth + length, "HTTP/1.1 200 OK"},
      {"LOCALHOST", "POST /hook/Stop HTTP/1.1\r\nHost: LOCALHOST:{port}\r\n" + ok_auth + length, "HTTP/1.1 403 Forbidden"},
      {"no port", "POST /hook/Stop HTTP/1.1\r\nHost: 127.0.0.1\r\n" + ok_auth + length, "HTTP/1.1 403 Forbidden"},
      {"other port", "POST /hook/Stop HTTP/1.1\r\nHost: 127.0.0.1:1\r\n" + ok_auth + length, "HTTP/1.1 403 Forbidden"},
      {"origin", "POST /hook/Stop HTTP/1.1\r\n" + ok_host + "Origin: http://127.0.0.1:{port}\r\n" + ok_auth + length,
       "HTTP/1.1 403 Forbidden"},
      {"empty origin", "POST /hook/Stop HTTP/1.1\r\n" + ok_host + "Origin:\r\n" + ok_auth + length,
       "HTTP/1.1 403 Forbidden"},
      {"no token", "POST /hook/Stop HTTP/1.1\r\n" + ok_host + length, "HTTP/1.1 401 Unauthorized"},
      {"lower bearer", "POST /hook/Stop HTTP/1.1\r\n" + ok_host + "Authorization: bearer {token}\r\n" + length,
       "HTTP/1.1 401 Unauthorized"},
      {"wrong token", "POST /hook/Stop HTTP/1.1\r\n" + ok_host + "Authorization: Bearer 0123456789abcdef0123456789abcdee\r\n" + length,
       "HTTP/1.1 401 Unauthorized"},
      {"token prefix", "POST /hook/Stop HTTP/1.1\r\n" + ok_host + "Authorization: Bearer 0123456789abcdef\r\n" + length,
       "HTTP/1.1 401 Unauthorized"},
      {"empty token", "POST /hook/Stop HTTP/1.1\r\n" + ok_host + "Authorization: Bearer    \r\n" + length,
       "HTTP/1.1 401 Unauthorized"},
      {"padded token", "POST /hook/Stop HTTP/1.1\r\n" + ok_host + "Authorization: Bearer    {token}   \r\n" + length,
       "HTTP/1.1 200 OK"},
      {"chunked", "POST /hook/Stop HTTP/1.1\r\n" + ok_host + ok_auth + "Transfer-Encoding: chunked\r\n" + length,
       "HTTP/1.1 411 Length Required"},
      {"no length", "POST /hook/Stop HTTP/1.1\r\n" + ok_host + ok_auth + "\r\n", "HTTP/1.1 411 Length Required"},
      {"negative", "POST /hook/Stop HTTP/1.1\r\n" + ok_host + ok_auth + "Content-Length: -5\r\n\r\n",
       "HTTP/1.1 411 Length Required"},
      {"blank length", "POST /hook/Stop HTTP/1.1\r\n" + ok_host + ok_auth + "Content-Length: \r\n\r\n",
       "HTTP/1.1 411 Length Required"},
      {"5a", "POST /hook/Stop HTTP/1.1\r\n" + ok_host + ok_auth + "Content-Length: 5a\r\n\r\n",
       "HTTP/1.1 411 Length Required"},
      // A sign or a second length is read differently by other parsers: refused, never guessed at.
      {"plus", "POST /hook/Stop HTTP/1.1\r\n" + ok_host + ok_auth + "Content-Length: +5\r\n\r\n{ }  ",
       "HTTP/1.1 400 Bad Request"},
      {"two equal lengths", "POST /hook/Stop HTTP/1.1\r\n" + ok_host + ok_auth + "Content-Length: 2\r\n" + length,
       "HTTP/1.1 400 Bad Request"},
      {"two lengths", "POST /hook/Stop HTTP/1.1\r\n" + ok_host + ok_auth + "content-length: 0\r\n" + length,
       "HTTP/1.1 400 Bad Request"},
      {"huge", "POST /hook/Stop HTTP/1.1\r\n" + ok_host + ok_auth + "Content-Length: 67108865\r\n\r\n",
       "HTTP/1.1 413 Content Too Large"},
      {"zero", "POST /hook/Stop HTTP/1.1\r\n" + ok_host + ok_auth + "Content-Length: 0\r\n\r\n", "HTTP/1.1 200 OK"},
      {"no line end", "POST /hook/Stop HTTP/1.1\r\n" + ok_host + "X-Cut: yes", "HTTP/1.1 431 Request Header Fields Too Large"},
      {"big head", "POST /hook/Stop HTTP/1.1\r\n" + ok_host + "X-Pad: " + std::string(16'400, 'p') + "\r\n" + ok_auth + length,
       "HTTP/1.1 431 Request Header Fields Too Large"},
      {"short body", "POST /hook/Stop HTTP/1.1\r\n" + ok_host + ok_auth + "Content-Length: 10\r\n\r\n{}", ""},
  };
  for (const auto& c : cases) {
    std::string raw = c.raw;
    for (std::size_t at; (at = raw.find("{port}")) != std::string::npos;) raw.replace(at, 6, std::to_string(port));
    for (std::size_t at; (at = raw.find("{token}")) != std::string::npos;) raw.replace(at, 7, kToken);
    EXPECT_EQ(status_of(raw), c.status) << c.name;
  }
  // Four requests were accepted and each one was delivered.
  EXPECT_EQ(hook_state()["events"], 4);
}

TEST_F(HookReceiverTest, ALargeBodyIsDrainedAndTheEventStillCounts) {
  std::string body = R"({"prompt":"never read"})";
  body.resize(kHookBodyReadLimit + 1, ' ');
  EXPECT_EQ(status_of(request("", body, "/hook/UserPromptSubmit")), "HTTP/1.1 200 OK");
  const Json hook = hook_state();
  EXPECT_EQ(hook["state"], "working");
  EXPECT_EQ(hook["prompt"], Json());
}

TEST_F(HookReceiverTest, AnEndedTerminalsTokenIsRefused) {
  ASSERT_TRUE(terminals::terminal_kill(table, terminal_id, nullptr));
  for (int i = 0; i < 500 && terminals::terminal_info(*terminals::terminal_get(*table, terminal_id).value()).running; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(status_of(request("")), "HTTP/1.1 401 Unauthorized");
  EXPECT_EQ(hook_state(), Json());
}

// Two hundred local processes that trickle a head a byte every few seconds and connect again whenever
// they are cut off hold no thread each: a real hook beside them is answered.
TEST_F(HookReceiverTest, SlowClientsDoNotStarveARealHook) {
  zolt::test::SlowClients crowd(port, "POST /hook/Stop HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  ASSERT_TRUE(zolt::test::eventually([&] { return crowd.made() >= 200; }));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(status_of(request("")), "HTTP/1.1 200 OK");
  zolt::test::report_answer_time("the hook receiver", std::chrono::steady_clock::now() - started, crowd);
  EXPECT_EQ(hook_state()["event"], "Stop") << hook_state().dump();
}

// Complete heads without a token, 80 a second, each held open for 5 s, against a receiver of four
// serving threads: every refusal is answered on the gathering thread, so none holds a serving thread and
// a real hook never waits behind them (when each refusal held a thread for its drain, four threads took
// 8 of them a second and a real hook waited behind the rest until their clients let go, some 5 s).
TEST_F(HookReceiverTest, AFloodOfHeadsWithoutATokenDoesNotDelayARealHook) {
  auto listener = bind_hook_listener();
  ASSERT_TRUE(listener);
  const std::uint16_t few_port = listener->port;
  const int few_fd = listener->fd.get();
  std::thread few([fd = std::make_shared<base::UniqueFd>(std::move(listener->fd)), few_port, this] {
    hook_accept_loop(std::move(*fd), few_port, sink, {.max_connections = 4});
  });
  {
    zolt::test::HeadFlood flood(
        few_port, fmt::format("POST /hook/Stop HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nContent-Length: 2\r\n\r\n{{}}", few_port),
        {.per_second = 80, .hold_ms = 5'000});
    ASSERT_TRUE(zolt::test::eventually([&] { return flood.made() >= 200; }));
    const std::string real = fmt::format(
        "POST /hook/Stop HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nAuthorization: Bearer {}\r\nContent-Length: 2\r\n\r\n{{}}",
        few_port, kToken);
    for (int i = 0; i < 5; ++i) {
      const auto started = std::chrono::steady_clock::now();
      const std::string answer = zolt::test::loopback_round_trip(few_port, real);
      const auto took = std::chrono::steady_clock::now() - started;
      EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 200 OK");
      // Milliseconds in fact; the bound only rules out waiting behind the flood on a loaded machine.
      EXPECT_LT(took, std::chrono::seconds(3));
      std::fprintf(stderr, "a real hook answered in %.1f ms beside %zu flooding connections\n",
                   std::chrono::duration<double, std::milli>(took).count(), flood.made());
    }
  }
  ::shutdown(few_fd, SHUT_RDWR);
  few.join();
}

TEST_F(HookReceiverTest, ASilentClientIsCutOffAtTheHeadDeadline) {
  auto quiet = zolt::test::connect_loopback(port);
  ASSERT_TRUE(quiet);
  zolt::test::send_all(quiet.get(), "POST /hook/Stop HTTP/1.1\r\n");
  EXPECT_TRUE(zolt::test::closed_without_answer(quiet.get()));
  EXPECT_EQ(status_of(request("")), "HTTP/1.1 200 OK");
}

TEST(HookEventName, LettersAndDigitsUpToForty) {
  EXPECT_TRUE(is_hook_event_name("Stop"));
  EXPECT_TRUE(is_hook_event_name(std::string(40, 'Z')));
  EXPECT_FALSE(is_hook_event_name(std::string(41, 'Z')));
  EXPECT_FALSE(is_hook_event_name(""));
  EXPECT_FALSE(is_hook_event_name("Stop_1"));
  EXPECT_FALSE(is_hook_event_name("St\xc3\xb6p"));
}

}  // namespace
}  // namespace zolt::agents
