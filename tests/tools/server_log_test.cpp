// A server's log and the events that tell the page of it: lines past 500 or 256 KiB drop the oldest,
// and a burst of lines is told as a few events, the last change never left untold.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/eventually.h"
#include "tools/event_coalescer.h"
#include "tools/tool_manager.h"

namespace zolt::tools {
namespace {

using namespace std::chrono_literals;

TEST(ServerLog, KeepsTheNewestLinesWithinItsLineAndByteLimits) {
  auto manager = ToolManager::create();
  for (int i = 0; i < 600; ++i) manager->mcp_log_push("s", "line " + std::to_string(i));
  auto lines = manager->log_lines("s");
  ASSERT_EQ(lines.size(), ToolManager::kLogLines);
  EXPECT_EQ(lines.front(), "line 100");
  EXPECT_EQ(lines.back(), "line 599");

  const std::string wide(2000, 'w');
  for (int i = 0; i < 400; ++i) manager->mcp_log_push("s", wide + std::to_string(i));
  lines = manager->log_lines("s");
  std::size_t bytes = 0;
  for (const auto& line : lines) bytes += line.size();
  EXPECT_LE(bytes, ToolManager::kLogBytes);
  EXPECT_GT(bytes, ToolManager::kLogBytes - 2100);
  EXPECT_EQ(lines.back(), wide + "399");
}

TEST(EventCoalescer, TellsTheFirstChangeAtOnceAndABurstAsOneMore) {
  std::mutex lock;
  std::vector<std::string> told;
  std::atomic<int> count{0};
  EventCoalescer events(
      [&](const std::string& key) {
        std::lock_guard guard(lock);
        told.push_back(key);
        ++count;
      },
      500ms);
  events.notify("a");
  EXPECT_EQ(count.load(), 1) << "the first change of a quiet key is told at once";
  for (int i = 0; i < 1000; ++i) events.notify("a");
  events.notify("b");  // another key is not held back by the first
  EXPECT_EQ(count.load(), 2);
  ASSERT_TRUE(test::eventually([&] { return count.load() == 3; }));
  {
    std::lock_guard guard(lock);
    EXPECT_EQ(told, (std::vector<std::string>{"a", "b", "a"}));
  }
  // Nothing more is told for a burst already told.
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(count.load(), 3);
  // Quiet again: the next change goes at once.
  events.notify("a");
  EXPECT_EQ(count.load(), 4);
}

}  // namespace
}  // namespace zolt::tools
