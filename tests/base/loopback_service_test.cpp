// The pieces every loopback service shares: reading under a deadline, on real socket pairs, and
// gathering heads on real loopback sockets.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/loopback_heads.h"
#include "base/loopback_reader.h"
#include "base/loopback_request.h"
#include "base/unique_fd.h"
#include "support/eventually.h"
#include "support/head_flood.h"
#include "support/loopback_client.h"

namespace zolt::base {
namespace {

struct SocketPair {
  SocketPair() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    ours.reset(fds[0]);
    theirs.reset(fds[1]);
  }
  void send(const std::string& bytes) { EXPECT_EQ(::send(theirs.get(), bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size())); }
  UniqueFd ours, theirs;
};

TEST(DeadlineReader, LinesCutsEndsAndDeadlines) {
  SocketPair pair;
  DeadlineReader reader(pair.ours.get());
  pair.send("first\nsecond line that is long\nrest");
  auto line = reader.read_line(100, deadline_in(1000));
  EXPECT_EQ(line.status, LineStatus::Line);
  EXPECT_EQ(line.text, "first\n");
  line = reader.read_line(6, deadline_in(1000));
  EXPECT_EQ(line.status, LineStatus::Cut);
  EXPECT_EQ(line.text, "second");
  line = reader.read_line(100, deadline_in(1000));
  EXPECT_EQ(line.text, " line that is long\n") << "bytes after a cut stay for the next read";
  // "rest" has no line end yet: the deadline passes while waiting for it.
  line = reader.read_line(100, deadline_in(50));
  EXPECT_EQ(line.status, LineStatus::Failed);
  pair.send("\n");
  line = reader.read_line(100, deadline_in(1000));
  EXPECT_EQ(line.status, LineStatus::Line);
  EXPECT_EQ(line.text, "rest\n");
  pair.send("tail");
  pair.theirs.reset();
  line = reader.read_line(100, deadline_in(1000));
  EXPECT_EQ(line.status, LineStatus::End);
  EXPECT_EQ(line.text, "tail");
  EXPECT_FALSE(reader.wait_for_data(deadline_in(1000)));
}

TEST(DeadlineReader, OneDeadlineCoversBytesThatKeepComing) {
  SocketPair pair;
  DeadlineReader reader(pair.ours.get());
  // Each piece arrives well within any per-read limit, yet the line as a whole is never done.
  pair.send("GET / HTTP/1.1");
  const auto deadline = deadline_in(100);
  EXPECT_EQ(reader.read_line(1000, deadline).status, LineStatus::Failed);
  EXPECT_GE(DeadlineClock::now(), deadline);
}

TEST(SendBefore, GivesUpOnAPeerThatStopsReading) {
  SocketPair pair;
  EXPECT_TRUE(send_before(pair.ours.get(), "short", deadline_in(1000)));
  const std::string huge(16 << 20, 'x');
  EXPECT_FALSE(send_before(pair.ours.get(), huge, deadline_in(100)));
}

}  // namespace
}  // namespace zolt::base

namespace zolt::base {
namespace {

// Steps a gatherer on its own thread, as a service's loop does, and keeps what became ready.
class GatheringThread {
 public:
  GatheringThread(LoopbackLoopOptions options, int listener)
      : m_heads(std::move(options), http_head_scanner()), m_thread([this, listener] {
          m_heads.add_listener(listener);
          while (!m_stop.load()) {
            auto ready = m_heads.step(std::chrono::milliseconds(20));
            std::lock_guard lock(m_mutex);
            for (auto& connection : ready) m_ready.push_back(std::move(connection));
          }
        }) {}
  ~GatheringThread() {
    m_stop.store(true);
    m_heads.wake();
    m_thread.join();
  }
  std::vector<std::string> ready_heads() {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> heads;
    for (const auto& connection : m_ready) heads.push_back(connection.buffered);
    return heads;
  }

 private:
  PendingHeads m_heads;
  std::atomic<bool> m_stop{false};
  std::mutex m_mutex;
  std::vector<LoopbackConnection> m_ready;
  std::thread m_thread;
};

// A silent connection is closed at its first-byte deadline; one that has begun its head keeps its
// place until every place is taken, and is then the one that makes room for a new client.
TEST(PendingHeads, SilentOnesExpireAndTheOldestSlowOneMakesRoom) {
  auto listener = bind_loopback_listener(16).value();
  auto stats = std::make_shared<LoopbackLoopStats>();
  GatheringThread gathering({.first_byte_ms = 200, .head_ms = 60'000, .max_pending = 2, .stats = stats},
                            listener.fd.get());
  auto silent = test::connect_loopback(listener.port);
  auto slow = test::connect_loopback(listener.port);
  test::send_all(slow.get(), "GET / HTTP/1.1\r\n");
  EXPECT_TRUE(test::closed_without_answer(silent.get()));
  EXPECT_EQ(stats->expired.load(), 1u);
  ASSERT_TRUE(test::eventually([&] { return stats->accepted.load() == 2; }));

  auto slower = test::connect_loopback(listener.port);
  test::send_all(slower.get(), "GET / HTTP/1.1\r\n");
  ASSERT_TRUE(test::eventually([&] { return stats->accepted.load() == 3; }));
  auto real = test::connect_loopback(listener.port);
  test::send_all(real.get(), "GET /real HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_TRUE(test::closed_without_answer(slow.get())) << "the oldest unfinished head gave its place";
  ASSERT_TRUE(test::eventually([&] { return !gathering.ready_heads().empty(); }));
  EXPECT_EQ(gathering.ready_heads(), std::vector<std::string>{"GET /real HTTP/1.1\r\nHost: x\r\n\r\n"});
  EXPECT_EQ(stats->dropped_oldest.load(), 1u);
  EXPECT_EQ(stats->expired.load(), 1u) << "the slower client still holds its place";
}

// Places run out: the one to go is the oldest of the user holding the most, not the oldest of all, so
// another user's crowd of unfinished heads cannot push out this user's slow but real client.
TEST(PendingHeads, AnotherUsersCrowdGivesUpItsOwnPlaces) {
  if (::geteuid() != 0) GTEST_SKIP() << "taking another user's id needs root";
  auto listener = bind_loopback_listener(64).value();
  auto stats = std::make_shared<LoopbackLoopStats>();
  GatheringThread gathering({.first_byte_ms = 30'000, .head_ms = 60'000, .max_pending = 4, .stats = stats},
                     listener.fd.get());
  auto real = test::connect_loopback(listener.port);
  test::send_all(real.get(), "GET /real HTTP/1.1\r\n");
  ASSERT_TRUE(test::eventually([&] { return stats->accepted.load() == 1; }));
  {
    test::HeadFlood crowd(listener.port, "GET / HTTP/1.1\r\n", {.per_second = 100, .hold_ms = 30'000, .uid = 1001});
    ASSERT_TRUE(test::eventually([&] { return stats->dropped_oldest.load() >= 8; }));
    test::send_all(real.get(), "Host: x\r\n\r\n");
    ASSERT_TRUE(test::eventually([&] { return !gathering.ready_heads().empty(); }));
    // Checked while the crowd still holds its places (once it is gone, its heads end too).
    EXPECT_EQ(gathering.ready_heads(), std::vector<std::string>{"GET /real HTTP/1.1\r\nHost: x\r\n\r\n"});
  }
}

// Runs in a child process: with no descriptor left, a waiting connection makes every accept fail
// with EMFILE. The gatherer must pause between attempts rather than try again at once.
void gather_with_no_descriptor_left() {
  auto listener = bind_loopback_listener(16).value();
  auto stats = std::make_shared<LoopbackLoopStats>();
  PendingHeads heads({.accept_pause_ms = 100, .stats = stats}, http_head_scanner());
  heads.add_listener(listener.fd.get());
  auto waiting = test::connect_loopback(listener.port);
  int highest = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    highest = std::max(highest, std::stoi(entry.path().filename().string()));
  }
  const rlimit lowered{static_cast<rlim_t>(highest + 1), static_cast<rlim_t>(highest + 1)};
  if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0) ::_exit(2);
  while (::open("/dev/null", O_RDONLY | O_CLOEXEC) >= 0) {
  }

  const auto cpu_now = [] {
    timespec used{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
  };
  const auto started = std::chrono::steady_clock::now();
  const auto cpu_before = cpu_now();
  // Until accepting has failed a few times, or far longer than that takes.
  while (stats->accept_failures.load() < 5 && std::chrono::steady_clock::now() - started < std::chrono::seconds(30)) {
    (void)heads.step(std::chrono::milliseconds(50));
  }
  const auto elapsed = std::chrono::steady_clock::now() - started;
  const auto cpu = cpu_now() - cpu_before;
  const auto failures = stats->accept_failures.load();
  const auto elapsed_ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  const auto cpu_ms = std::chrono::duration_cast<std::chrono::milliseconds>(cpu).count();
  std::fprintf(stderr, "%llu failed accepts in %lld ms, %lld ms of processor time\n",
               static_cast<unsigned long long>(failures), static_cast<long long>(elapsed_ms),
               static_cast<long long>(cpu_ms));
  // Each failure is followed by a pause of 100 ms, so there can be no more than one per pause.
  const bool paused = failures >= 5 && failures <= static_cast<unsigned long long>(elapsed_ms / 100 + 2);
  const bool idle = cpu_ms <= elapsed_ms / 2 + 100;
  // No destructors or exit handlers in this child: with every descriptor taken they are not safe to run
  // (the sanitizers' runtime reported a broken object in them).
  ::_exit(paused && idle ? 0 : 1);
}

TEST(PendingHeadsDeathTest, AcceptFailingForWantOfDescriptorsPausesInsteadOfSpinning) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(gather_with_no_descriptor_left(), ::testing::ExitedWithCode(0), "failed accepts");
}

}  // namespace
}  // namespace zolt::base
