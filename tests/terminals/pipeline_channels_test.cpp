// The hand-over from reader to forwarder: order, the arrival time each chunk carries, and closing.
#include <gtest/gtest.h>

#include <thread>

#include "terminals/pipeline_channels.h"

namespace zolt::terminals {
namespace {

using namespace std::chrono_literals;

// A batch's window runs from when its first chunk arrived: a forwarder that wakes late must see the
// push time, not the time it got round to the chunk.
TEST(ChunkQueueTest, PopTellsWhenTheChunkArrived) {
  ChunkQueue queue;
  const auto before = ChunkQueue::Clock::now();
  ASSERT_TRUE(queue.push("first"));
  const auto pushed_by = ChunkQueue::Clock::now();
  std::this_thread::sleep_for(30ms);
  std::string out;
  ChunkQueue::Clock::time_point arrived;
  ASSERT_EQ(queue.pop(out, std::nullopt, &arrived), ChunkQueue::Status::Value);
  EXPECT_EQ(out, "first");
  EXPECT_GE(arrived, before);
  EXPECT_LE(arrived, pushed_by);
}

TEST(ChunkQueueTest, PastDeadlineStillHandsOverWhatIsWaitingThenTimesOut) {
  ChunkQueue queue;
  ASSERT_TRUE(queue.push("a"));
  ASSERT_TRUE(queue.push("b"));
  const auto past = ChunkQueue::Clock::now() - 1s;
  std::string out;
  ASSERT_EQ(queue.pop(out, past), ChunkQueue::Status::Value);
  EXPECT_EQ(out, "a");
  ASSERT_EQ(queue.pop(out, past), ChunkQueue::Status::Value);
  EXPECT_EQ(out, "b");
  EXPECT_EQ(queue.pop(out, past), ChunkQueue::Status::Timeout);
  queue.close_sender();
  EXPECT_EQ(queue.pop(out), ChunkQueue::Status::Closed);
}

}  // namespace
}  // namespace zolt::terminals
