// The pieces every loopback service shares: reading under a deadline, on real socket pairs.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <string>

#include "base/loopback_reader.h"
#include "base/unique_fd.h"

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
