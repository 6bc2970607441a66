#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "platform/page_queue.h"

namespace zolt::platform {
namespace {

// Stands in for the main loop and the page: posted work runs when the test says so, and the page
// answers each batch at once unless the test holds its answers back. Work posted with a delay runs
// in `run` too, after what was posted at once; `run_now` leaves it waiting.
struct FakeLoop {
  std::deque<std::function<void()>> posted;
  std::deque<std::function<void()>> delayed;
  std::vector<std::chrono::milliseconds> delays;  // of every post, in order
  std::vector<Json> delivered;  // every item of every batch, in order
  std::vector<std::size_t> batch_sizes;
  std::vector<std::size_t> batch_bytes;
  bool page_answers = true;
  std::vector<std::function<void()>> unanswered;

  std::shared_ptr<PageQueue> make(PageQueueLimits limits = {.inline_limit = 1024}) {
    return std::make_shared<PageQueue>([this](std::chrono::milliseconds delay, std::function<void()> fn) {
                                         delays.push_back(delay);
                                         (delay.count() > 0 ? delayed : posted).push_back(std::move(fn));
                                       },
                                       [this](const std::string& batch, std::function<void()> ran) {
                                         const auto items = Json::parse(batch);
                                         batch_sizes.push_back(items.size());
                                         batch_bytes.push_back(batch.size());
                                         for (auto& item : items) delivered.push_back(item);
                                         if (page_answers) {
                                           posted.push_back(std::move(ran));
                                         } else {
                                           unanswered.push_back(std::move(ran));
                                         }
                                       },
                                       limits);
  }
  // A ready page that holds its answers back, as a busy page does.
  std::shared_ptr<PageQueue> make_busy(PageQueueLimits limits) {
    page_answers = false;
    auto queue = make(limits);
    queue->page_ready();
    return queue;
  }
  void run_now() {
    while (!posted.empty()) {
      auto fn = std::move(posted.front());
      posted.pop_front();
      fn();
    }
  }
  void run() {
    run_now();
    while (!delayed.empty()) {
      auto fn = std::move(delayed.front());
      delayed.pop_front();
      fn();
      run_now();
    }
  }
  void answer_all() {
    for (auto& ran : std::exchange(unanswered, {})) ran();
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
  auto queue = loop.make({.inline_limit = 16});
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

TEST(PageQueue, AMessageAtTheInlineLimitGoesInlineAndOneByteMoreIsLeftToFetchWhole) {
  FakeLoop loop;
  // {"event":"data","data":"…"} is 26 bytes around its text; each control byte is written as six.
  auto queue = loop.make({.inline_limit = 26 + 60});
  queue->page_ready();
  auto sink = queue->sink_for_current_page();
  const std::string fits = std::string(54, 'a') + '\x01';
  const std::string over = std::string(55, 'a') + '\x01';
  sink->send_droppable(4, Json{{"event", "data"}, {"data", fits}});
  sink->send_droppable(4, Json{{"event", "data"}, {"data", over}});
  loop.run();
  ASSERT_EQ(loop.delivered.size(), 2u);
  EXPECT_EQ(loop.delivered[0]["message"]["data"], fits);
  ASSERT_TRUE(loop.delivered[1].contains("fetch"));
  const auto stored = queue->take_stored(loop.delivered[1]["fetch"].get<std::uint64_t>());
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->size(), 26u + 61u);
  EXPECT_EQ(*stored, Json({{"event", "data"}, {"data", over}}).dump());
}

TEST(PageQueue, ItemsAreWrittenAsTheDocumentWritesThemControlBytesAndInvalidTextIncluded) {
  FakeLoop loop;
  std::string every_byte;
  for (int c = 1; c < 0x80; ++c) every_byte += static_cast<char>(c);
  const Json messages[] = {Json{{"event", "data"}, {"data", every_byte + "\xe2\x94\x80"}},
                           Json{{"event", "data"}, {"data", "cut \xe2\x94 and lone \x80"}},
                           Json{{"event", "exit"}, {"code", nullptr}}};
  std::vector<std::string> batches;
  auto recording = std::make_shared<PageQueue>(
      [&](std::chrono::milliseconds, std::function<void()> fn) { loop.posted.push_back(std::move(fn)); },
      [&](const std::string& batch, std::function<void()> ran) {
        batches.push_back(batch);
        loop.posted.push_back(std::move(ran));
      });
  recording->page_ready();
  auto recording_sink = recording->sink_for_current_page();
  for (const Json& message : messages) recording_sink->send_droppable(9, message);
  loop.run();
  std::string expected = "[";
  for (const Json& message : messages) {
    if (expected.size() > 1) expected += ',';
    expected += R"({"kind":"channel","id":9,"message":)" +
                message.dump(-1, ' ', false, Json::error_handler_t::replace) + "}";
  }
  expected += "]";
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0], expected);
}

TEST(PageQueue, OneFlushCarriesEverythingQueuedMeanwhile) {
  FakeLoop loop;
  auto queue = loop.make();
  queue->page_ready();
  for (int i = 0; i < 5; ++i) queue->push_event("e", Json(i));
  EXPECT_EQ(loop.posted.size(), 1u);
  loop.run();
  EXPECT_EQ(loop.delivered.size(), 5u);
  EXPECT_EQ(loop.batch_sizes, std::vector<std::size_t>{5});
}

// Item i of a delivery is the channel message i, on any channel.
void expect_numbered(const std::vector<Json>& delivered, int count) {
  ASSERT_EQ(delivered.size(), static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) EXPECT_EQ(delivered[static_cast<std::size_t>(i)]["message"], i) << i;
}

TEST(PageQueue, ABacklogGoesOutInBatchesWithinTheBudgetsInOrder) {
  struct Case {
    const char* name;
    PageQueueLimits limits;
    int messages;
    std::size_t payload;
  };
  const Case cases[] = {
      {"item budget", {.inline_limit = 1024, .batch_bytes = 1 << 20, .batch_items = 7}, 50, 10},
      {"byte budget", {.inline_limit = 4096, .batch_bytes = 2000, .batch_items = 1000}, 40, 300},
      {"an item larger than the byte budget still goes, alone", {.inline_limit = 4096, .batch_bytes = 100}, 6, 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeLoop loop;
    auto queue = loop.make(c.limits);
    auto sink = queue->sink_for_current_page();
    for (int i = 0; i < c.messages; ++i) {
      sink->send(static_cast<std::uint64_t>(1 + i % 3), Json{{"n", i}, {"pad", std::string(c.payload, 'p')}});
    }
    queue->page_ready();
    loop.run();
    ASSERT_EQ(loop.delivered.size(), static_cast<std::size_t>(c.messages));
    for (int i = 0; i < c.messages; ++i) EXPECT_EQ(loop.delivered[static_cast<std::size_t>(i)]["message"]["n"], i);
    EXPECT_GT(loop.batch_sizes.size(), 1u);
    for (std::size_t b = 0; b < loop.batch_sizes.size(); ++b) {
      EXPECT_LE(loop.batch_sizes[b], c.limits.batch_items);
      if (loop.batch_sizes[b] > 1) {
        EXPECT_LE(loop.batch_bytes[b], c.limits.batch_bytes);
      }
    }
  }
}

TEST(PageQueue, AtMostTwoBatchesOfATerminalsOutputAreOutAndTheNextWaitsUntilThePageHasRunOne) {
  FakeLoop loop;
  auto queue = loop.make_busy({.inline_limit = 1024, .batch_items = 2});
  auto sink = queue->sink_for_current_page();
  for (int i = 0; i < 7; ++i) sink->send_droppable(1, Json(i));
  loop.run();
  // The second is handed over beside the first, so the page takes it as soon as it has run the first.
  EXPECT_EQ(loop.batch_sizes, (std::vector<std::size_t>{2, 2}));
  // More arriving while the page is busy waits too, even a message that is never dropped: it keeps
  // its place behind the output.
  sink->send(1, Json(7));
  loop.run();
  EXPECT_EQ(loop.batch_sizes.size(), 2u);
  // One answer frees one place.
  auto answers = std::exchange(loop.unanswered, {});
  answers[0]();
  loop.run();
  EXPECT_EQ(loop.batch_sizes, (std::vector<std::size_t>{2, 2, 2}));
  answers[1]();
  loop.run();
  EXPECT_EQ(loop.batch_sizes, (std::vector<std::size_t>{2, 2, 2, 2}));
  loop.answer_all();
  loop.run();
  expect_numbered(loop.delivered, 8);
}

// Two batches of kept messages out while the page is busy: what comes later may still go, in small
// batches up to a limit, stopping at the first droppable message or at the small batches' size.
TEST(PageQueue, PastTwoBatchesOnlySmallBatchesOfKeptMessagesGoUpToTheLimit) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, std::size_t>> later;  // "kept" or "drop", with a padding size
    std::vector<std::size_t> extra_batches;                   // sizes of the batches handed over past two
  };
  const Case cases[] = {
      {"kept messages queued meanwhile go at once, as one batch", {{"kept", 0}, {"kept", 0}, {"kept", 0}, {"kept", 0}}, {4}},
      {"a droppable message holds itself and what follows", {{"kept", 0}, {"drop", 0}, {"kept", 0}}, {1}},
      {"a kept message larger than a small batch waits", {{"kept", 300}, {"kept", 0}}, {}},
      {"a small batch ends at its byte budget (about 100 bytes an item)", {{"kept", 40}, {"kept", 40}, {"kept", 40}}, {2, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeLoop loop;
    auto queue = loop.make_busy({.inline_limit = 1024, .batches_out_small = 5, .small_batch_bytes = 260});
    auto sink = queue->sink_for_current_page();
    sink->send(1, Json("log-1"));
    loop.run();
    sink->send(1, Json("log-2"));
    loop.run();
    ASSERT_EQ(loop.batch_sizes.size(), 2u);
    for (const auto& [kind, pad] : c.later) {
      const Json message = Json{{"kind", kind}, {"pad", std::string(pad, 'p')}};
      if (std::string_view(kind) == "drop") {
        sink->send_droppable(2, message);
      } else {
        sink->send(1, message);
      }
    }
    loop.run();
    EXPECT_EQ(std::vector<std::size_t>(loop.batch_sizes.begin() + 2, loop.batch_sizes.end()), c.extra_batches);
    // Whatever waited goes once the page has caught up, in order.
    for (int turn = 0; turn < 20 && !(loop.posted.empty() && loop.delayed.empty() && loop.unanswered.empty()); ++turn) {
      loop.answer_all();
      loop.run();
    }
    ASSERT_EQ(loop.delivered.size(), 2 + c.later.size());
    for (std::size_t i = 0; i < c.later.size(); ++i) {
      EXPECT_EQ(loop.delivered[2 + i]["message"]["kind"], c.later[i].first) << i;
      EXPECT_EQ(loop.delivered[2 + i]["message"]["pad"].get<std::string>().size(), c.later[i].second) << i;
    }
  }
}

// Lines that trickle in one by one while two batches are out share a small batch: it waits a few
// milliseconds before it goes. The usual batches go at once.
TEST(PageQueue, ASmallBatchWaitsBrieflySoThatMessagesComingOneByOneShareIt) {
  FakeLoop loop;
  auto queue = loop.make_busy({.inline_limit = 1024, .small_batch_delay = std::chrono::milliseconds(4)});
  auto sink = queue->sink_for_current_page();
  for (int i = 0; i < 2; ++i) {
    sink->send(1, Json(i));
    loop.run_now();
  }
  ASSERT_EQ(loop.batch_sizes, (std::vector<std::size_t>{1, 1}));
  EXPECT_EQ(loop.delays, (std::vector<std::chrono::milliseconds>(2, std::chrono::milliseconds(0))));
  for (int i = 2; i < 6; ++i) {
    sink->send(1, Json(i));
    loop.run_now();
  }
  EXPECT_EQ(loop.batch_sizes.size(), 2u);
  EXPECT_EQ(loop.delays.back(), std::chrono::milliseconds(4));
  loop.run();
  EXPECT_EQ(loop.batch_sizes, (std::vector<std::size_t>{1, 1, 4}));
  loop.answer_all();
  loop.run();
  expect_numbered(loop.delivered, 6);
}

TEST(PageQueue, NoMoreThanTheLimitOfSmallBatchesIsOut) {
  FakeLoop loop;
  auto queue = loop.make_busy({.inline_limit = 1024, .batches_out_small = 4});
  auto sink = queue->sink_for_current_page();
  // One at a time, as messages come while the page is busy: each goes as its own batch until four are out.
  for (int i = 0; i < 6; ++i) {
    sink->send(1, Json(i));
    loop.run();
  }
  EXPECT_EQ(loop.batch_sizes, (std::vector<std::size_t>{1, 1, 1, 1}));
  loop.unanswered.front()();
  loop.unanswered.erase(loop.unanswered.begin());
  loop.run();
  EXPECT_EQ(loop.batch_sizes, (std::vector<std::size_t>{1, 1, 1, 1, 2}));
  loop.answer_all();
  loop.run();
  expect_numbered(loop.delivered, 6);
}

TEST(PageQueue, ANewPageIsNotHeldUpByABatchTheOldPageNeverAnswered) {
  FakeLoop loop;
  auto queue = loop.make_busy({.inline_limit = 1024, .batch_items = 1, .batches_out_small = 2});
  for (const char* name : {"before", "before too", "kept"}) queue->push_event(name, Json());
  loop.run();
  ASSERT_EQ(loop.delivered.size(), 2u);
  auto stale_answers = std::exchange(loop.unanswered, {});
  queue->page_started();
  queue->page_ready();
  loop.run();
  ASSERT_EQ(loop.delivered.size(), 3u);
  EXPECT_EQ(loop.delivered[2]["event"], "kept");
  // The old page's late answers do not let a third batch go while the new page's two are out.
  queue->push_event("after", Json());
  queue->push_event("after too", Json());
  loop.run();
  ASSERT_EQ(loop.delivered.size(), 4u);
  for (auto& ran : stale_answers) ran();
  loop.run();
  EXPECT_EQ(loop.delivered.size(), 4u);
  loop.answer_all();
  loop.run();
  ASSERT_EQ(loop.delivered.size(), 5u);
  EXPECT_EQ(loop.delivered[4]["event"], "after too");
}

TEST(PageQueue, DroppableMessagesWithinTheirChannelsBacklogAllArrive) {
  FakeLoop loop;
  auto queue = loop.make_busy({.inline_limit = 1024, .batch_items = 4, .channel_backlog = 100});
  auto sink = queue->sink_for_current_page();
  // Each message is 10 bytes of JSON, spread over two channels that each stay under 100 bytes.
  for (int i = 0; i < 16; ++i) sink->send_droppable(static_cast<std::uint64_t>(1 + i % 2), Json(std::to_string(1000000 + i)));
  for (int turn = 0; turn < 5; ++turn) {
    loop.run();
    loop.answer_all();
  }
  ASSERT_EQ(loop.delivered.size(), 16u);
  for (const auto& item : loop.delivered) EXPECT_FALSE(item.contains("dropped"));
}

TEST(PageQueue, AChannelFarBehindLosesOnlyItsDroppableBacklogAndIsToldOnce) {
  FakeLoop loop;
  auto queue = loop.make_busy({.inline_limit = 40, .batch_items = 1, .channel_backlog = 200});
  auto sink = queue->sink_for_current_page();
  const auto data = [](int n) { return Json{{"event", "data"}, {"data", fmt::format("{:08}", n)}}; };
  sink->send_droppable(1, data(0));  // goes at once and is on its way
  loop.run();
  queue->push_event("ev-a", Json());
  sink->send(2, Json("other-a"));
  sink->send(1, Json{{"event", "replay"}});  // not droppable: kept
  sink->send_droppable(1, Json{{"event", "data"}, {"data", std::string(60, 'L')}});  // left to fetch
  for (int i = 1; i < 40; ++i) sink->send_droppable(1, data(i));  // about 33 bytes each: overflows
  sink->send_droppable(3, data(100));  // another droppable channel is untouched
  queue->push_event("ev-b", Json());
  sink->send(1, Json{{"event", "exit"}});
  for (int turn = 0; turn < 100 && !(loop.posted.empty() && loop.delayed.empty() && loop.unanswered.empty()); ++turn) {
    loop.answer_all();
    loop.run();
  }
  std::vector<std::string> seen;
  std::uint64_t fetch_id = 0;
  for (const auto& item : loop.delivered) {
    if (item["kind"] == "event") {
      seen.push_back(item["event"].get<std::string>());
    } else if (item.contains("dropped")) {
      seen.push_back(fmt::format("dropped:{}", item["id"].get<int>()));
    } else if (item.contains("fetch")) {
      fetch_id = item["fetch"].get<std::uint64_t>();
      seen.push_back("fetch");
    } else if (item["message"].is_string()) {
      seen.push_back(item["message"].get<std::string>());
    } else {
      seen.push_back(fmt::format("{}:{}", item["id"].get<int>(), item["message"].value("data", item["message"]["event"].get<std::string>())));
    }
  }
  // Whatever of channel 1's data got queued before the overflow is gone; each kept item keeps its place.
  const std::vector<std::string> expected = {"1:00000000", "ev-a", "other-a", "1:replay", "dropped:1", "3:00000100", "ev-b", "1:exit"};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(queue->take_stored(fetch_id ? fetch_id : 1), std::nullopt);
  // The channel stays cut off: later droppable messages go too, and it is not told again.
  const auto before = loop.delivered.size();
  sink->send_droppable(1, data(500));
  sink->send(1, Json("still-kept"));
  loop.run();
  ASSERT_EQ(loop.delivered.size(), before + 1);
  EXPECT_EQ(loop.delivered.back()["message"], "still-kept");
}

TEST(PageQueue, AClosedChannelsWaitingMessagesGoAndTheRestKeepTheirOrder) {
  FakeLoop loop;
  auto queue = loop.make_busy({.inline_limit = 40, .batch_items = 1});
  auto sink = queue->sink_for_current_page();
  sink->send_droppable(1, Json("on-its-way"));  // in flight: the page has it already
  loop.run();
  sink->send_droppable(1, Json("late-1"));
  sink->send(2, Json("other"));
  sink->send_droppable(1, Json(std::string(60, 'L')));  // left to fetch
  queue->push_event("ev", Json());
  sink->send(1, Json("late-2"));
  sink->send_droppable(3, Json("third"));
  const std::uint64_t stored_id = 1;
  queue->close_channel(1);
  EXPECT_EQ(queue->take_stored(stored_id), std::nullopt);
  for (int turn = 0; turn < 20 && !(loop.posted.empty() && loop.delayed.empty() && loop.unanswered.empty()); ++turn) {
    loop.answer_all();
    loop.run();
  }
  std::vector<std::string> seen;
  for (const auto& item : loop.delivered) {
    seen.push_back(item["kind"] == "event" ? item["event"].get<std::string>() : item["message"].get<std::string>());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"on-its-way", "other", "ev", "third"}));
  // The channel's backlog was forgotten with it: nothing counts against a later message.
  sink->send_droppable(1, Json("after"));
  loop.run();
  EXPECT_EQ(loop.delivered.back()["message"], "after");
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
