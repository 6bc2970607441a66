// What no local process can do to a loopback service: keep a real client waiting with a crowd of
// refused heads, push another user's connection out with its own crowd, or take the descriptors the
// rest of the program needs. Real loopback sockets, real child processes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/loopback_accept.h"
#include "base/loopback_budget.h"
#include "base/loopback_head.h"
#include "base/loopback_heads.h"
#include "base/loopback_request.h"
#include "base/process.h"
#include "base/unique_fd.h"
#include "support/eventually.h"
#include "support/head_flood.h"
#include "support/loopback_client.h"
#include "support/slow_clients.h"

namespace zolt::base {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kOk = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr std::string_view kRefused = "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// A service on the shared loop that serves heads carrying "X-Token: right" and refuses the rest.
class TokenService {
 public:
  explicit TokenService(LoopbackLoopOptions options) {
    auto bound = bind_loopback_listener(128).value();
    m_listener = std::move(bound.fd);
    port = bound.port;
    options.stats = stats;
    m_thread = std::thread([this, options] {
      serve_loopback_connections(
          {m_listener.get()}, "test-serve", options, http_head_scanner(),
          [this](LoopbackConnection& connection) {
            served.fetch_add(1);
            (void)send_reply_and_drain(connection.fd.get(), kOk, 2'000, 500, 1 << 20);
            return false;
          },
          [](const LoopbackConnection& connection) {
            if (connection.buffered.find("X-Token: right\r\n") != std::string::npos) return LoopbackVerdict::serve();
            return LoopbackVerdict::answer(std::string(kRefused));
          });
    });
  }
  ~TokenService() {
    ::shutdown(m_listener.get(), SHUT_RDWR);
    m_thread.join();
  }

  std::uint16_t port = 0;
  std::shared_ptr<LoopbackLoopStats> stats = std::make_shared<LoopbackLoopStats>();
  std::atomic<int> served{0};

 private:
  UniqueFd m_listener;
  std::thread m_thread;
};

std::string request(bool with_token) {
  return std::string("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n") + (with_token ? "X-Token: right\r\n" : "") + "\r\n";
}

// Before refusals were answered on the gathering thread, each one held a serving thread for its drain:
// with two threads a flood of 80 a second queued up and a real client waited behind it until the
// flood's clients let go of their connections (5 s).
void flood_and_time_real_clients(std::optional<uid_t> flooder) {
  TokenService service({.max_serving = 2});
  test::HeadFlood flood(service.port, request(false), {.per_second = 80, .hold_ms = 5'000, .uid = flooder});
  ASSERT_TRUE(test::eventually([&] { return service.stats->answered_here.load() >= 150; }))
      << "the flood is under way";
  constexpr int kClients = 5;
  for (int i = 0; i < kClients; ++i) {
    const auto started = Clock::now();
    const std::string answer = test::loopback_round_trip(service.port, request(true));
    const auto took = Clock::now() - started;
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK")) << "client " << i << ": " << answer;
    // Answered in milliseconds; the bound only rules out waiting behind the crowd on a loaded machine.
    EXPECT_LT(took, std::chrono::seconds(3)) << "client " << i;
    std::fprintf(stderr, "real client %d answered in %.1f ms beside %llu refusals\n", i,
                 std::chrono::duration<double, std::milli>(took).count(),
                 static_cast<unsigned long long>(service.stats->answered_here.load()));
  }
  EXPECT_EQ(service.served.load(), kClients) << "no refused head reached a serving thread";
}

TEST(LoopbackFlood, RefusedHeadsNeverKeepARealClientWaiting) { flood_and_time_real_clients(std::nullopt); }

TEST(LoopbackFlood, AnotherUsersFloodNeverKeepsARealClientWaiting) {
  if (::geteuid() != 0) GTEST_SKIP() << "taking another user's id needs root";
  flood_and_time_real_clients(1001);
}

// Runs in a child process whose descriptors are limited, as on a desktop: 1,100 slow connections (from
// another process, as they would be) must leave the rest of the table to the program.
void hold_the_bound_under_a_crowd() {
  auto listener = bind_loopback_listener(1'024).value();
  const std::uint16_t port = listener.port;
  const pid_t crowd = ::fork();
  if (crowd == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    test::SlowClients clients(port, "GET / HTTP/1.1\r\nHost: x\r\n", {.count = 1'100, .byte_interval_ms = 500});
    while (true) ::pause();
  }
  const rlimit desktop{256, 512};
  if (::setrlimit(RLIMIT_NOFILE, &desktop) != 0) ::_exit(2);
  if (raise_descriptor_limit() != 512) ::_exit(3);
  const std::size_t bound = loopback_descriptor_bound();

  auto stats = std::make_shared<LoopbackLoopStats>();
  std::thread service([&] {
    serve_loopback_connections({listener.fd.get()}, "test-serve", {.first_byte_ms = 30'000, .head_ms = 60'000, .stats = stats},
                               http_head_scanner(), [](LoopbackConnection& connection) {
                                 (void)send_reply_and_drain(connection.fd.get(), kOk, 2'000, 500, 1 << 20);
                                 return false;
                               });
  });
  service.detach();
  const bool crowded = test::eventually([&] { return stats->refused_over_budget.load() + stats->dropped_oldest.load() >= 200; });
  const std::size_t held = loopback_descriptors_held();

  std::vector<UniqueFd> files;
  for (int i = 0; i < 300; ++i) {
    UniqueFd file(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!file) break;
    files.push_back(std::move(file));
  }
  std::string answer;
  {
    auto real = test::connect_loopback(port);
    test::send_all(real.get(), "GET /real HTTP/1.1\r\nHost: x\r\n\r\n");
    answer = test::read_until_close(real.get());
  }
  std::fprintf(stderr, "bound %zu, held %zu, %zu files opened, real client: %s\n", bound, held, files.size(),
               answer.substr(0, 15).c_str());
  ::kill(crowd, SIGKILL);
  const bool ok = bound == 128 && crowded && held <= bound && files.size() == 300 && answer.starts_with("HTTP/1.1 200");
  // No destructors: the service thread still runs.
  ::_exit(ok ? 0 : 1);
}

TEST(LoopbackFloodDeathTest, ACrowdOfSlowConnectionsLeavesTheDescriptorsToTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(hold_the_bound_under_a_crowd(), ::testing::ExitedWithCode(0), "files opened");
}

// The program's own limit is raised at start; the programs it starts get the limit it was given.
void raise_and_start_a_child() {
  const rlimit desktop{256, 512};
  if (::setrlimit(RLIMIT_NOFILE, &desktop) != 0) ::_exit(2);
  const std::size_t raised = raise_descriptor_limit();
  const auto run = run_capture({.argv = {"/bin/sh", "-c", "ulimit -Sn; ulimit -Hn"}}, 10'000);
  const std::string out = run ? run->out : "";
  std::fprintf(stderr, "raised to %zu, the child has %s\n", raised, out.c_str());
  ::_exit(raised == 512 && out == "256\n512\n" ? 0 : 1);
}

TEST(DescriptorLimitDeathTest, RaisedForTheProgramAndGivenBackToItsChildren) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(raise_and_start_a_child(), ::testing::ExitedWithCode(0), "raised to");
}

TEST(DeclaredLength, OnlyOneUnsignedDecimalLengthIsTaken) {
  struct Case {
    std::vector<std::string> headers;
    LengthStatus status;
    std::uint64_t value;
  };
  const std::vector<Case> cases = {
      {{}, LengthStatus::Absent, 0},
      {{"Content-Length: 5"}, LengthStatus::Given, 5},
      {{"content-length:   0  "}, LengthStatus::Given, 0},
      {{"Content-Length: 18446744073709551615"}, LengthStatus::Given, 18446744073709551615ull},
      {{"Content-Length: 18446744073709551616"}, LengthStatus::Invalid, 0},
      {{"Content-Length: +5"}, LengthStatus::Ambiguous, 0},
      {{"Content-Length: 5", "Content-Length: 5"}, LengthStatus::Ambiguous, 0},
      {{"Content-Length: 5", "CONTENT-LENGTH: 6"}, LengthStatus::Ambiguous, 0},
      {{"Content-Length: -5"}, LengthStatus::Invalid, 0},
      {{"Content-Length: 5a"}, LengthStatus::Invalid, 0},
      {{"Content-Length: 5, 5"}, LengthStatus::Invalid, 0},
      {{"Content-Length:"}, LengthStatus::Invalid, 0},
  };
  for (const auto& c : cases) {
    std::vector<std::string> head{"POST / HTTP/1.1"};
    head.insert(head.end(), c.headers.begin(), c.headers.end());
    const auto length = declared_length(head);
    EXPECT_EQ(length.status, c.status) << (c.headers.empty() ? "none" : c.headers.front());
    EXPECT_EQ(length.value, c.value) << (c.headers.empty() ? "none" : c.headers.front());
  }
}

}  // namespace
}  // namespace zolt::base
