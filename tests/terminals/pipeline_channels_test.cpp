// The hand-over from reader to forwarder: order, the arrival time each chunk carries, and closing.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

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


// Far enough that a collection which waited for it would stall the test for all to see.
constexpr auto kFar = 60s;

std::string joined(const std::vector<std::string>& chunks, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += chunks[i];
  return out;
}

std::vector<std::string> numbered_chunks(std::size_t count, std::size_t size) {
  std::vector<std::string> chunks;
  for (std::size_t i = 0; i < count; ++i) chunks.push_back(std::string(size, static_cast<char>('a' + i % 26)));
  return chunks;
}

// A batch ends as soon as it is full, however far the deadline: it passes the limit by at most the
// chunk that filled it, and what it did not take stays queued, in order, for the next batch. The
// small queue makes the sender wait for room, so the receiver must also wake when the queue fills.
TEST(ChunkQueueTest, CollectEndsAtTheSizeLimitAndLeavesTheRestInOrder) {
  struct Case {
    std::size_t capacity, chunk, chunks, limit, taken;
  };
  for (const Case c : {Case{1024, 100, 12, 1000, 10}, Case{1024, 300, 5, 1000, 4}, Case{4, 100, 12, 1000, 10},
                       Case{1024, 1000, 2, 1000, 1}}) {
    SCOPED_TRACE(testing::Message() << "capacity " << c.capacity << ", chunk " << c.chunk);
    ChunkQueue queue(c.capacity);
    const auto chunks = numbered_chunks(c.chunks, c.chunk);
    std::thread sender([&] {
      for (const auto& chunk : chunks) ASSERT_TRUE(queue.push(chunk));
    });
    std::string batch;
    ASSERT_EQ(queue.collect(batch, c.limit, ChunkQueue::Clock::now() + kFar), ChunkQueue::Status::Value);
    EXPECT_EQ(batch, joined(chunks, c.taken));
    EXPECT_LT(batch.size() - c.limit, c.chunk);
    std::string next;
    if (c.taken < c.chunks) {
      ASSERT_EQ(queue.pop(next, ChunkQueue::Clock::now() + kFar), ChunkQueue::Status::Value);
      EXPECT_EQ(next, chunks[c.taken]);
    }
    sender.join();
  }
}

// A reader that reuses the storage the queue hands back: each chunk it is given is empty (nothing of
// an earlier chunk comes back in it), and every batch holds exactly the bytes sent, in order, however
// long or short the chunks were and however often the storage went round.
TEST(ChunkQueueTest, ReusedChunksComeBackEmptyAndLoseNothing) {
  ChunkQueue queue;
  std::vector<std::string> sent;
  for (std::size_t i = 0; i < 400; ++i) sent.push_back(std::string(1 + (i * 7919) % 16'387, static_cast<char>('a' + i % 26)));
  std::size_t handed_back_dirty = 0;
  std::thread sender([&] {
    std::string chunk;
    for (const auto& text : sent) {
      chunk.assign(text);
      ASSERT_TRUE(queue.push_and_reuse(chunk));
      if (!chunk.empty()) ++handed_back_dirty;
    }
    queue.close_sender();
  });
  std::string received;
  while (true) {
    std::string batch;
    const auto first = queue.pop(batch, ChunkQueue::Clock::now() + kFar);
    if (first == ChunkQueue::Status::Closed) break;
    ASSERT_EQ(first, ChunkQueue::Status::Value);
    const auto rest = queue.collect(batch, 65'536, ChunkQueue::Clock::now() + 5ms);
    received += batch;
    if (rest == ChunkQueue::Status::Closed) break;
  }
  sender.join();
  EXPECT_EQ(handed_back_dirty, 0u);
  EXPECT_EQ(received, joined(sent, sent.size()));
}

// Storage goes round only while output keeps coming: once the receiver has found the queue empty, a
// reader is handed back no storage, so a terminal that flooded once keeps none while it is quiet.
TEST(ChunkQueueTest, SpareStorageGoesOnceTheQueueRunsEmpty) {
  ChunkQueue queue;
  std::string chunk;
  for (int i = 0; i < 8; ++i) {
    chunk.assign(4'000, 'x');
    ASSERT_TRUE(queue.push_and_reuse(chunk));
  }
  std::string batch;
  ASSERT_EQ(queue.collect(batch, 65'536, ChunkQueue::Clock::now()), ChunkQueue::Status::Timeout);
  ASSERT_EQ(batch.size(), 8u * 4'000);
  chunk.assign(4'000, 'y');
  ASSERT_TRUE(queue.push_and_reuse(chunk));
  EXPECT_GE(chunk.capacity(), 4'000u) << "a spare while output still comes";
  std::string out;
  ASSERT_EQ(queue.pop(out, ChunkQueue::Clock::now() + kFar), ChunkQueue::Status::Value);
  ASSERT_EQ(queue.pop(out, ChunkQueue::Clock::now() + 1ms), ChunkQueue::Status::Timeout);
  chunk.assign(4'000, 'z');
  ASSERT_TRUE(queue.push_and_reuse(chunk));
  EXPECT_LT(chunk.capacity(), 4'000u) << "no spare after the queue ran empty";
}

// The spares' room is bounded all together, not by their number: a batch of a flooding pty's small
// reads goes round whole, while of large reads only a few are kept.
TEST(ChunkQueueTest, SparesKeepABoundedRoomWhateverTheChunksSizes) {
  struct Case {
    std::size_t chunk_size, chunks, at_most_kept;
  };
  for (const Case& c : {Case{700, 150, 150}, Case{16'000, 40, 8}}) {
    SCOPED_TRACE(c.chunk_size);
    ChunkQueue queue;
    std::string chunk;
    for (std::size_t i = 0; i < c.chunks; ++i) {
      chunk.assign(c.chunk_size, 'x');
      ASSERT_TRUE(queue.push_and_reuse(chunk));
    }
    std::string batch;
    ASSERT_EQ(queue.collect(batch, c.chunks * c.chunk_size, ChunkQueue::Clock::now()), ChunkQueue::Status::Value);
    std::size_t handed_back = 0;
    for (std::size_t i = 0; i < c.chunks; ++i) {
      chunk.assign(1, 'y');
      ASSERT_TRUE(queue.push_and_reuse(chunk));
      if (chunk.capacity() >= c.chunk_size) ++handed_back;
    }
    EXPECT_EQ(handed_back, c.at_most_kept);
  }
}

// Chunks that come slowly go into the batch until its deadline and no later: the batch is what had
// arrived by then, in order, and every later chunk goes into the next one.
TEST(ChunkQueueTest, CollectWithSlowChunksEndsAtTheDeadlineLosingNothing) {
  ChunkQueue queue;
  const auto chunks = numbered_chunks(40, 3);
  std::thread sender([&] {
    for (const auto& chunk : chunks) {
      ASSERT_TRUE(queue.push(chunk));
      std::this_thread::sleep_for(2ms);
    }
    queue.close_sender();
  });
  std::string first;
  ChunkQueue::Clock::time_point arrived;
  ASSERT_EQ(queue.pop(first, std::nullopt, &arrived), ChunkQueue::Status::Value);
  const auto deadline = arrived + 20ms;
  std::string batch = first;
  ASSERT_EQ(queue.collect(batch, 65536, deadline), ChunkQueue::Status::Timeout);
  EXPECT_GE(ChunkQueue::Clock::now(), deadline);
  // Everything collected: the next batches, up to the sender's end, carry the rest.
  std::string rest;
  while (queue.collect(rest, 65536, ChunkQueue::Clock::now() + kFar) != ChunkQueue::Status::Closed) {
  }
  sender.join();
  EXPECT_EQ(batch + rest, joined(chunks, chunks.size()));
}

// A sender that ends while the receiver collects ends the collection with everything it sent.
TEST(ChunkQueueTest, CollectEndsWhenTheSenderCloses) {
  ChunkQueue queue;
  std::thread sender([&] {
    std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(queue.push("tail"));
    queue.close_sender();
  });
  std::string batch = "head ";
  EXPECT_EQ(queue.collect(batch, 65536, ChunkQueue::Clock::now() + kFar), ChunkQueue::Status::Closed);
  EXPECT_EQ(batch, "head tail");
  sender.join();
}

}  // namespace
}  // namespace zolt::terminals
