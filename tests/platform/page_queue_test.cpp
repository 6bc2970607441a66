#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <thread>

#include "platform/page_queue.h"

namespace zolt::platform {
namespace {

// Stands in for the main loop: posted work runs when the test says so.
struct FakeLoop {
  std::deque<std::function<void()>> posted;
  std::vector<Json> delivered;  // every item of every batch, in order

  std::shared_ptr<PageQueue> make(std::size_t inline_limit = 1024) {
    return std::make_shared<PageQueue>([this](std::function<void()> fn) { posted.push_back(std::move(fn)); },
                                       [this](const std::string& batch) {
                                         for (auto& item : Json::parse(batch)) delivered.push_back(item);
                                       },
                                       inline_limit);
  }
  void run() {
    while (!posted.empty()) {
      auto fn = std::move(posted.front());
      posted.pop_front();
      fn();
    }
  }
};

TEST(PageQueue, HoldsEverythingUntilThePageIsReadyThenDeliversInOrder) {
  FakeLoop loop;
  auto queue = loop.make();
  auto sink = queue->sink_for_current_page();
  queue->push_event("fs-changed", Json{{"n", 1}});
  EXPECT_TRUE(sink->send(7, Json("first")));
  EXPECT_TRUE(sink->send(7, Json("second")));
  loop.run();
  EXPECT_TRUE(loop.delivered.empty());
  queue->page_ready();
  loop.run();
  ASSERT_EQ(loop.delivered.size(), 3u);
  EXPECT_EQ(loop.delivered[0]["event"], "fs-changed");
  EXPECT_EQ(loop.delivered[1]["message"], "first");
  EXPECT_EQ(loop.delivered[2]["message"], "second");
  EXPECT_EQ(loop.delivered[2]["id"], 7);
}

TEST(PageQueue, ManyMessagesFromOneThreadKeepTheirOrder) {
  FakeLoop loop;
  auto queue = loop.make();
  queue->page_ready();
  auto sink = queue->sink_for_current_page();
  std::thread producer([&] {
    for (int i = 0; i < 2000; ++i) sink->send(1, Json(i));
  });
  producer.join();
  loop.run();
  ASSERT_EQ(loop.delivered.size(), 2000u);
  for (int i = 0; i < 2000; ++i) EXPECT_EQ(loop.delivered[static_cast<std::size_t>(i)]["message"], i);
}

TEST(PageQueue, ANewPageDropsTheOldPagesChannelsButKeepsEvents) {
  FakeLoop loop;
  auto queue = loop.make();
  auto old_sink = queue->sink_for_current_page();
  old_sink->send(1, Json("stale"));
  queue->push_event("update-changed", Json());
  queue->page_started();
  EXPECT_FALSE(old_sink->send(1, Json("late")));
  auto new_sink = queue->sink_for_current_page();
  EXPECT_TRUE(new_sink->send(2, Json("fresh")));
  queue->page_ready();
  loop.run();
  ASSERT_EQ(loop.delivered.size(), 2u);
  EXPECT_EQ(loop.delivered[0]["event"], "update-changed");
  EXPECT_EQ(loop.delivered[1]["message"], "fresh");
}

TEST(PageQueue, LargeMessagesAreLeftToFetchOnceInTheirPlace) {
  FakeLoop loop;
  auto queue = loop.make(16);
  queue->page_ready();
  auto sink = queue->sink_for_current_page();
  sink->send(3, Json("small"));
  sink->send(3, Json(std::string(100, 'x')));
  sink->send(3, Json("after"));
  loop.run();
  ASSERT_EQ(loop.delivered.size(), 3u);
  EXPECT_EQ(loop.delivered[0]["message"], "small");
  ASSERT_TRUE(loop.delivered[1].contains("fetch"));
  EXPECT_FALSE(loop.delivered[1].contains("message"));
  EXPECT_EQ(loop.delivered[2]["message"], "after");
  const auto id = loop.delivered[1]["fetch"].get<std::uint64_t>();
  EXPECT_EQ(queue->take_stored(id), "\"" + std::string(100, 'x') + "\"");
  EXPECT_EQ(queue->take_stored(id), std::nullopt);
}

TEST(PageQueue, OneFlushCarriesEverythingQueuedMeanwhile) {
  FakeLoop loop;
  auto queue = loop.make();
  queue->page_ready();
  for (int i = 0; i < 5; ++i) queue->push_event("e", Json(i));
  EXPECT_EQ(loop.posted.size(), 1u);
  loop.run();
  EXPECT_EQ(loop.delivered.size(), 5u);
}

TEST(PageQueue, SinkOfAGoneQueueRefuses) {
  FakeLoop loop;
  auto queue = loop.make();
  auto sink = queue->sink_for_current_page();
  queue.reset();
  EXPECT_FALSE(sink->send(1, Json(1)));
}

}  // namespace
}  // namespace zolt::platform
