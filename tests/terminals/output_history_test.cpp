#include "terminals/output_history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "terminal_fixture.h"
#include "terminals/output_text.h"

namespace zolt::terminals {
namespace {

using namespace std::chrono_literals;

// The ring against the string it replaces: the same text and the same trims after every append,
// whatever the sizes, the wraps and where the newlines, escapes and multi-byte characters fall.
TEST(OutputHistory, KeepsExactlyWhatTheTrimmedStringKeeps) {
  struct Case {
    std::size_t limit, keep, longest_append;
    const char* pieces;  // what the appended bytes are drawn from
  };
  const std::vector<Case> cases = {
      {1000, 700, 400, "abc\n"},
      {1000, 700, 400, "abcdefgh\x1b"},                // escapes only: the trim starts at one
      {1000, 700, 40, "xyz"},                          // neither: the trim starts at the cut
      {1000, 700, 1500, "ab\n\xE2\x82\xAC\xF0\x9F\x98\x80"},  // appends longer than the limit
      {100000, 60000, 9000, "line of text\r\n\x1b[1m"},  // the trim's window (4 KiB) inside the ring
      {5000, 5000, 300, "q\n"},                        // keep the whole limit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    std::mt19937 random(static_cast<unsigned>(c.limit + c.keep + c.longest_append));
    const std::string pieces = c.pieces;
    OutputHistory history(c.limit, c.keep);
    std::string expected;
    std::size_t trims = 0;
    for (int step = 0; step < 3000; ++step) {
      std::string bytes(1 + random() % c.longest_append, '\0');
      // Whole characters only, as the reader's chunks are: a multi-byte one is drawn as a unit.
      std::size_t at = 0;
      while (at < bytes.size()) {
        const std::size_t from = random() % pieces.size();
        std::size_t length = 1;
        const auto lead = static_cast<unsigned char>(pieces[from]);
        if ((lead & 0xC0) == 0x80) continue;
        if (lead >= 0xF0) {
          length = 4;
        } else if (lead >= 0xE0) {
          length = 3;
        }
        if (at + length > bytes.size()) break;
        bytes.replace(at, length, pieces, from, length);
        at += length;
      }
      bytes.resize(at);
      if (bytes.empty()) continue;
      expected += bytes;
      const bool trimmed = trim_history(expected, c.limit, c.keep);
      trims += trimmed ? 1 : 0;
      ASSERT_EQ(history.append(bytes), trimmed) << "step " << step;
      ASSERT_EQ(history.size(), expected.size()) << "step " << step;
      ASSERT_LE(history.size(), std::max(c.limit, bytes.size()));
    }
    EXPECT_EQ(history.text(), expected);
    EXPECT_GT(trims, 10u);
    // Read from anywhere, as a replay cut to a limit reads it.
    for (const std::size_t from : {std::size_t{0}, expected.size() / 3, expected.size() - 1, expected.size()}) {
      EXPECT_EQ(history.text(from), expected.substr(from));
    }
    EXPECT_EQ(history.tail_start(c.keep / 2), history_tail_start(expected, c.keep / 2));
  }
}

TEST(OutputHistory, TrimsOnlyPastTheLimitAndThenHoldsItsRoom) {
  OutputHistory history;
  EXPECT_FALSE(history.append(std::string(kHistoryLimit, 'a')));
  EXPECT_EQ(history.size(), kHistoryLimit);
  std::string more(1, 'a');
  EXPECT_TRUE(history.append(more));
  EXPECT_EQ(history.size(), kHistoryKeep);
  // A flood of batches wraps the ring round and round without making it grow again.
  const std::size_t room = history.capacity();
  std::string batch;
  for (int i = 0; batch.size() < kBatchBytes; ++i) batch += "line " + std::to_string(i) + "\r\n";
  for (int i = 0; i < 100; ++i) history.append(batch);
  EXPECT_EQ(history.capacity(), room);
  EXPECT_LE(room, kHistoryLimit + kHistoryLimit / 4);
  const std::string text = history.text();
  EXPECT_TRUE(text.starts_with("line "));
  EXPECT_TRUE(text.ends_with(batch));
}

class HistoryTerminalTest : public test::TerminalTest {};

// A real terminal printing numbered lines well past the limit: its history is the end of what its
// data events carried, byte for byte, from a line's start, every number after the first in order.
TEST_F(HistoryTerminalTest, KeepsTheNewestOutputOfARealTerminalInOrder) {
  test::EventLog log;
  const auto info = spawn_ok("/bin/sh", {"-c", "seq 1 300000"}, &log);
  ASSERT_TRUE(log.wait_exit(60s));
  const std::string data = log.data();
  ASSERT_TRUE(data.ends_with("300000\r\n"));
  const auto session = terminal_get(*table, info.id).value();
  std::lock_guard output_lock(session->output_lock);
  ASSERT_TRUE(session->output.trimmed);
  const std::string history = session->output.history.text();
  EXPECT_LE(history.size(), kHistoryLimit);
  EXPECT_GT(history.size(), kHistoryKeep - 4096);
  EXPECT_TRUE(data.ends_with(history));
  EXPECT_EQ(data[data.size() - history.size() - 1], '\n');  // cut just after a line end
  std::size_t at = 0;
  long expected = -1;
  while (at < history.size()) {
    const std::size_t end = history.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    const long number = std::stol(history.substr(at, end - at));
    if (expected >= 0) {
      ASSERT_EQ(number, expected);
    }
    expected = number + 1;
    at = end + 2;
  }
  EXPECT_EQ(expected, 300001);
}

}  // namespace
}  // namespace zolt::terminals
