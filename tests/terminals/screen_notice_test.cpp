// A page showing a terminal's screen hears once that it moved on, and only after it has read it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string_view>
#include <thread>

#include "support/event_ids.h"
#include "support/eventually.h"
#include "terminal_fixture.h"
#include "terminals/screen_styled.h"
#include "terminals/screen_text.h"

namespace zolt::terminals {
namespace {

using namespace std::chrono_literals;

class ScreenNoticeTest : public test::TerminalTest {
 protected:
  // The page's read of one screen: answers the version it now has.
  std::uint64_t read(std::uint32_t id, std::uint64_t known = 0) {
    auto answer = terminal_screens(*table, {ScreenAsk{id, known}});
    EXPECT_TRUE(answer.has_value());
    return answer ? (*answer)["screens"][0].value("version", std::uint64_t{0}) : 0;
  }
  // The screen is quiet: its version stays put for a while.
  void settle(std::uint32_t id) {
    std::uint64_t before = read(id);
    ASSERT_TRUE(zolt::test::eventually(
        [&] {
          std::this_thread::sleep_for(150ms);
          const auto now = read(id, before);
          const bool quiet = now == before;
          before = now;
          return quiet;
        },
        20s));
  }
  bool terminal_screen_text_has(std::uint32_t id, std::string_view needle) {
    auto rows = terminal_screen(*table, id);
    if (!rows) return false;
    for (const auto& row : *rows) {
      if (row.find(needle) != std::string::npos) return true;
    }
    return false;
  }
  zolt::test::EventIds notices{"terminal-screen"};
};

TEST_F(ScreenNoticeTest, OutputAfterAReadIsToldOnceUntilTheNextRead) {
  // `cat` echoes what is typed: output only when the test types.
  const auto info = spawn_ok("/bin/cat", {}, nullptr);
  settle(info.id);
  const auto before = notices.count(info.id);
  ASSERT_TRUE(terminal_write_bytes(*table, info.id, "one\r").has_value());
  ASSERT_TRUE(zolt::test::eventually([&] { return notices.count(info.id) == before + 1; }, 20s));
  // More output before the page reads again: nothing more to tell.
  ASSERT_TRUE(terminal_write_bytes(*table, info.id, "two\r").has_value());
  ASSERT_TRUE(zolt::test::eventually([&] { return terminal_screen_text_has(info.id, "two"); }, 20s));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(notices.count(info.id), before + 1);
  // Read again, the next change is told again.
  read(info.id);
  ASSERT_TRUE(terminal_write_bytes(*table, info.id, "three\r").has_value());
  EXPECT_TRUE(zolt::test::eventually([&] { return notices.count(info.id) == before + 2; }, 20s));
}

TEST_F(ScreenNoticeTest, AReadScreenIsToldOfAResizeAndOfItsRemoval) {
  const auto info = spawn_ok("/bin/cat", {}, nullptr);
  settle(info.id);
  const auto before = notices.count(info.id);
  ASSERT_TRUE(terminal_resize(*table, info.id, 100, 30).has_value());
  ASSERT_TRUE(zolt::test::eventually([&] { return notices.count(info.id) == before + 1; }, 5s));
  read(info.id);
  ASSERT_TRUE(terminal_remove(table, info.id, nullptr).has_value());
  EXPECT_EQ(notices.count(info.id), before + 2);
}

TEST_F(ScreenNoticeTest, AScreenNobodyReadSendsNothing) {
  const auto info = spawn_ok("/bin/cat", {}, nullptr);
  ASSERT_TRUE(terminal_write_bytes(*table, info.id, "unread\r").has_value());
  ASSERT_TRUE(zolt::test::eventually([&] { return terminal_screen_text_has(info.id, "unread"); }, 20s));
  ASSERT_TRUE(terminal_resize(*table, info.id, 90, 20).has_value());
  ASSERT_TRUE(terminal_remove(table, info.id, nullptr).has_value());
  EXPECT_EQ(notices.count(info.id), 0u);
}

}  // namespace
}  // namespace zolt::terminals
