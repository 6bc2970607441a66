/*
 * Checks the path of events from a listener to a channel. The listener pushes into an EventQueue,
 * and forward_events takes events out in batches, turns each batch into JSON and sends it as one
 * message. start_event_forwarder does this on a thread that ends once the last copy of its
 * listener is gone and the waiting events are sent. Some tests run forward_events directly on a
 * filled and closed queue, which makes the batch sizes exact.
 */
#include "chat/event_forwarder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/json.h"
#include "support/command_call.h"

namespace zolt::chat {
namespace {

using Clock = std::chrono::steady_clock;

Json numbers_to_json(const std::vector<int>& batch) {
  Json array = Json::array();
  for (int number : batch) array.push_back(number);
  return array;
}

// The numbers the channel received, batch by batch.
std::vector<std::vector<int>> batches_of(const test::RecordingChannels& sink) {
  std::vector<std::vector<int>> out;
  for (const auto& [id, message] : sink.messages()) out.push_back(message.get<std::vector<int>>());
  return out;
}

// Each message is one batch, so their sizes are added up; how many messages the events are split
// into depends on timing.
std::size_t count_of(const std::vector<std::pair<std::uint64_t, Json>>& messages) {
  std::size_t count = 0;
  for (const auto& [id, message] : messages) count += message.size();
  return count;
}

TEST(EventForwarder, ABurstGoesOutInBatchesOfAtMost512InOrder) {
  auto sink = std::make_shared<test::RecordingChannels>();
  EventQueue<int> queue;
  for (int i = 0; i < 1000; ++i) queue.push(i);
  // Closed before forwarding starts, so that forward_events sends what is waiting and returns to
  // the test instead of waiting for more events.
  queue.close();
  forward_events(queue, platform::Channel(7, sink), numbers_to_json);
  const auto batches = batches_of(*sink);
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(batches[0].size(), 512u);
  EXPECT_EQ(batches[1].size(), 488u);
  // Event 600, for example, must be in batch 1 at index 88.
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(batches[i / 512][i % 512], i);
  EXPECT_EQ(sink->messages()[0].first, 7u);
}

TEST(EventForwarder, ALoneEventWaitsOutTheBatchWindowThenGoesAlone) {
  auto sink = std::make_shared<test::RecordingChannels>();
  auto listener = start_event_forwarder<int>(platform::Channel(1, sink), numbers_to_json);
  // Taken before the event is sent, so delays in this thread can only make the measured time
  // longer, never shorter than the window.
  const auto sent = Clock::now();
  listener(42);
  ASSERT_TRUE(sink->wait_until([](const auto& messages) { return !messages.empty(); }));
  // The window is a lower bound: the batch cannot close before it unless it is full.
  EXPECT_GE(Clock::now() - sent, kBatchWindow);
  EXPECT_EQ(batches_of(*sink), (std::vector<std::vector<int>>{{42}}));
}

TEST(EventForwarder, EventsFromSeveralThreadsAllArriveEachInItsThreadsOrder) {
  auto sink = std::make_shared<test::RecordingChannels>();
  auto listener = start_event_forwarder<int>(platform::Channel(1, sink), numbers_to_json);
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&listener, t] {
      // Each value carries its thread and its place: 200007 is event 7 of thread 2. With 5000
      // events per thread the ranges cannot overlap.
      for (int i = 0; i < 5000; ++i) listener(t * 100000 + i);
    });
  }
  for (auto& writer : writers) writer.join();
  ASSERT_TRUE(sink->wait_until([](const auto& messages) { return count_of(messages) == 20000; }));
  // next[t] is the event expected next from thread t. The threads may mix in any way, but a lost,
  // repeated or swapped event breaks the count of its own thread.
  std::vector<int> next(4, 0);
  for (const auto& batch : batches_of(*sink)) {
    EXPECT_LE(batch.size(), kBatchLimit);
    for (int value : batch) {
      const int t = value / 100000;
      EXPECT_EQ(value % 100000, next[t]++);
    }
  }
}

TEST(EventForwarder, DroppingTheListenerSendsWhatWaitsThenEndsTheThread) {
  auto sink = std::make_shared<test::RecordingChannels>();
  auto alive = std::make_shared<int>(0);
  // The conversion function will hold the only strong reference, so this weak pointer expires when
  // the forwarder lets go of the function. That is how the test sees the thread end without a
  // handle to it.
  std::weak_ptr<int> watch = alive;
  auto listener = start_event_forwarder<int>(
      platform::Channel(1, sink),
      [alive = std::move(alive)](const std::vector<int>& batch) { return numbers_to_json(batch); });
  for (int i = 0; i < 3; ++i) listener(i);
  auto copy = listener;  // copies share one queue: it closes only when the last one goes
  listener = nullptr;
  copy(3);
  copy = nullptr;
  ASSERT_TRUE(sink->wait_until([](const auto& messages) { return count_of(messages) == 4; }));
  const auto until = Clock::now() + std::chrono::seconds(20);
  while (!watch.expired() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(watch.expired()) << "the forwarder thread still runs";
  std::vector<int> all;
  for (const auto& batch : batches_of(*sink)) all.insert(all.end(), batch.begin(), batch.end());
  EXPECT_EQ(all, (std::vector<int>{0, 1, 2, 3}));
}

TEST(EventForwarder, ABatchThatCannotBeWrittenIsDroppedAndLaterOnesStillGo) {
  auto sink = std::make_shared<test::RecordingChannels>();
  EventQueue<int> queue;
  for (int i = 0; i < 600; ++i) queue.push(i);
  queue.close();
  forward_events(queue, platform::Channel(1, sink), [](const std::vector<int>& batch) -> Json {
    // The first batch, 0 to 511, throws and is lost whole. The other 600 - 512 = 88 events must
    // still arrive, so the exception may not end the loop.
    if (batch.front() == 0) throw std::runtime_error("cannot write");
    return numbers_to_json(batch);
  });
  const auto batches = batches_of(*sink);
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0].front(), 512);
  EXPECT_EQ(batches[0].size(), 88u);
}

TEST(EventQueue, AClosedQueueLetsNewEventsGo) {
  EventQueue<int> queue;
  queue.push(1);
  queue.close();
  // Pushed after the close, so it is dropped: wait_first gives the 1 that was already waiting and
  // then no value, which tells a reader that the queue has ended.
  queue.push(2);
  EXPECT_EQ(queue.wait_first(), 1);
  EXPECT_EQ(queue.wait_first(), std::nullopt);
}

}  // namespace
}  // namespace zolt::chat
