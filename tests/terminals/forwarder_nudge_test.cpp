// The forwarder's short sleep after an interactive batch: when it is taken, and that the output around
// it still arrives whole and in order.
#include <gtest/gtest.h>

#include "terminals/forwarder_nudge.h"
#include "terminals/terminal_fixture.h"

namespace zolt::terminals::test {
namespace {

TEST(ForwarderNudge, OnlyAfterABatchThatAnswersInputAndDidNotFillWhileTheTerminalIsQuiet) {
  struct Case {
    std::size_t bytes;
    bool flooding;
    bool answers_input;
    bool nudges;
  };
  const Case cases[] = {
      {1, false, true, true},                     // an echo
      {kBatchBytes - 1, false, true, true},       // the most a batch that did not fill holds
      {kBatchBytes, false, true, false},          // a full batch: output waits, the forwarder goes on at once
      {kBatchBytes + 16'384, false, true, false},  // a batch passes the size by at most one chunk
      {1, true, true, false},                     // a flooding terminal's forwarder runs in the background
      {kBatchBytes, true, true, false},
      {1, false, false, false},                   // output long after the last key: nobody's echo
      {30'000, false, false, false},              // a slow flood's batch that did not fill
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nudges_after_batch(c.bytes, c.flooding, c.answers_input), c.nudges)
        << c.bytes << " bytes, flooding " << c.flooding << ", answers input " << c.answers_input;
  }
}

// Keys typed one after another, each once the last one's echo is back, as a user types: every echo
// comes back, and in the order typed.
TEST_F(TerminalTest, EchoesOfKeysTypedOneByOneComeBackInOrder) {
  EventLog log;
  const auto info = spawn_ok("cat", {}, &log);
  std::string typed;
  for (int i = 0; i < 40; ++i) {
    const std::string key = "k" + std::to_string(i) + ";";
    typed += key;
    ASSERT_TRUE(terminal_write_bytes(*table, info.id, key));
    ASSERT_TRUE(log.wait_for_text(typed)) << "after " << key;
  }
  // Every batch here was followed by the forwarder's pause: nothing was held back or repeated.
  EXPECT_EQ(log.data(), typed);
  ASSERT_TRUE(terminal_write_bytes(*table, info.id, "\n"));
  ASSERT_TRUE(log.wait_for_text(typed + "\r\n" + typed + "\r\n"));
}

}  // namespace
}  // namespace zolt::terminals::test
