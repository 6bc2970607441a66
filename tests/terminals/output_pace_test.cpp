#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <unistd.h>

#include "support/eventually.h"
#include "terminal_fixture.h"
#include "terminals/attach.h"
#include "terminals/output_pace.h"
#include "terminals/screen_styled.h"
#include "terminals/screen_text.h"

namespace zolt::terminals {
namespace {

using namespace std::chrono_literals;

TEST(OutputPaceRuleTest, HoldsOnlyAFloodNobodyWatchesLive) {
  struct Case {
    const char* what;
    PaceView view;
    bool held;
  };
  const Case cases[] = {
      {"an emulator pane watches", {true, 10s, false, false}, false},
      {"an emulator pane watches while the user types elsewhere", {true, 10s, false, true}, false},
      {"hidden", {false, 10s, false, false}, true},
      {"hidden, within the grace of a catch-up's detach", {false, 900ms, false, false}, false},
      {"a light screen while nobody types", {false, 10s, true, false}, false},
      {"a light screen while the user types elsewhere", {false, 10s, true, true}, true},
      {"a light screen within the grace", {false, 500ms, true, true}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(may_hold_output(c.view), c.held) << c.what;
}

TEST(OutputPaceRuleTest, WatchersAndShowsAgeAsTheySay) {
  auto input = std::make_shared<InputElsewhere>();
  OutputPace pace(true, input);
  const auto now = PaceClock::now();
  EXPECT_FALSE(pace.may_hold(now + 1h));
  pace.set_watched_live(false, now);
  EXPECT_FALSE(pace.may_hold(now + 500ms));
  EXPECT_TRUE(pace.may_hold(now + 2s));
  pace.note_shown(now + 2s);
  EXPECT_FALSE(pace.may_hold(now + 2500ms));
  input->note(true, now + 2s);
  EXPECT_TRUE(pace.may_hold(now + 2500ms));
  // The page's word and the show go stale when the page stops saying them.
  EXPECT_FALSE(input->active(now + 2s + kInputElsewhereFresh));
  EXPECT_TRUE(pace.may_hold(now + 2s + kShownFresh + 1ms));
  input->note(false, now + 2600ms);
  EXPECT_FALSE(pace.may_hold(now + 2700ms));
}

// Processor time a process has used, in clock ticks.
long pace_cpu_ticks(std::uint32_t pid) {
  std::ifstream in(fmt::format("/proc/{}/stat", pid));
  const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long ticks = 0;
  for (int i = 0; i <= 12 && fields >> field; ++i) {
    if (i == 11 || i == 12) ticks += std::stol(field);
  }
  return ticks;
}

// A real flooding program in a real terminal: `seq 1 inf` started once the test says go, so that a
// test can detach first.
class OutputPaceTest : public test::TerminalTest {
 protected:
  OutputPaceTest() {
    // The program's session is its own; the test's threads are not made to wait behind the runner's.
    ::setsid();
    std::filesystem::remove(go);
  }
  ~OutputPaceTest() override { std::filesystem::remove(go); }

  TerminalInfo start_flood(test::EventLog& log) {
    const auto script =
        fmt::format("echo started; while [ ! -e '{}' ]; do sleep 0.05; done; exec seq 1 inf", go.string());
    auto info = spawn_ok("/bin/sh", {"-c", script}, &log);
    EXPECT_TRUE(log.wait_for_text("started"));
    return info;
  }
  void go_on() { std::ofstream(go) << ""; }
  std::shared_ptr<TerminalSession> session(std::uint32_t id) { return terminal_get(*table, id).value(); }

  // The highest number the screen shows: how far the program got (the last row may hold the start of
  // a number still being written).
  std::uint64_t last_number(std::uint32_t id) {
    const auto rows = terminal_screen(*table, id);
    std::uint64_t highest = 0;
    for (const auto& row : rows.value_or(std::vector<std::string>{})) {
      std::uint64_t value = 0;
      const auto text = row.substr(0, row.find_first_of(" \n"));
      if (!text.empty() && std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc()) {
        highest = std::max(highest, value);
      }
    }
    return highest;
  }
  // The bytes of output the program wrote in `span`, from the numbers it printed (each with its line end).
  std::uint64_t bytes_in(std::uint32_t id, std::chrono::milliseconds span) {
    const auto from = last_number(id);
    std::this_thread::sleep_for(span);
    const auto to = last_number(id);
    std::uint64_t bytes = 0;
    for (std::uint64_t n = from + 1; n <= to; n++) bytes += std::to_string(n).size() + 2;  // CR LF
    return bytes;
  }

  const std::filesystem::path go =
      std::filesystem::temp_directory_path() / ("zolt-pace-go-" + std::to_string(::getpid()));
};

// Every number in `text` follows the one before it. The replay's reset and modes are left out: the
// modes after a replay come before the rest of its last line.
void expect_numbers_unbroken(const std::string& text) {
  std::istringstream lines(std::regex_replace(text, std::regex("\x1b(\\[[0-9;?]*[A-Za-z]|[c=>])"), ""));
  std::string line;
  std::uint64_t last = 0;
  int checked = 0;
  bool first = true;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::uint64_t value = 0;
    const auto parsed = std::from_chars(line.data(), line.data() + line.size(), value);
    if (line.empty() || parsed.ec != std::errc()) continue;
    if (parsed.ptr != line.data() + line.size()) {
      ADD_FAILURE() << "a line that is not a number alone: " << testing::PrintToString(line);
      return;
    }
    if (!first && last != 0 && value != last + 1) {
      ADD_FAILURE() << "after " << last << " came " << value;
      return;
    }
    first = false;
    last = value;
    checked++;
  }
  EXPECT_GT(checked, 1000);
}

TEST_F(OutputPaceTest, AFloodNobodyWatchesIsHeldLosesNothingAndRunsFullyOnceWatched) {
  test::EventLog log;
  const auto info = start_flood(log);
  ASSERT_TRUE(info.pid.has_value());
  const auto shared = session(info.id);
  ASSERT_TRUE(terminal_detach(*table, info.id).has_value());
  go_on();
  ASSERT_TRUE(zolt::test::eventually([&] { return shared->pace->held(); }, 60s)) << "the flood was never held";
  // Held: the program waits on its terminal, and what it writes comes at about the held rate. What was
  // read before the hold may still be on its way to the screen (up to a full chunk queue, which a
  // sanitizer build on busy processors takes seconds to draw), so the screen's pace is watched until
  // it settles.
  const std::uint64_t held_bound = 2 * kHeldBytesPerTick * (1000ms / kHeldTick);
  std::uint64_t held_bytes = 0;
  long used = 0;
  const bool settled = zolt::test::eventually(
      [&] {
        const long ticks = pace_cpu_ticks(*info.pid);
        held_bytes = bytes_in(info.id, 1000ms);
        used = pace_cpu_ticks(*info.pid) - ticks;
        return held_bytes < held_bound;
      },
      30s);
  EXPECT_TRUE(settled) << "the output never slowed to the held rate: " << held_bytes << " bytes in a second";
  EXPECT_TRUE(shared->pace->held());
  EXPECT_GT(held_bytes, 0u) << "a held program must still make progress";
  EXPECT_LT(used, sysconf(_SC_CLK_TCK) / 4) << "a held program should mostly wait";

  // Watched again: the full rate at once, and the output since is whole.
  test::EventLog watcher;
  ASSERT_TRUE(terminal_attach(*table, info.id, watcher.sink()).has_value());
  EXPECT_TRUE(zolt::test::eventually([&] { return !shared->pace->held(); }, 1000ms));
  // The reader no longer paces it for as long as someone watches: how many bytes that brings depends
  // on the machine (a sanitizer build on busy processors reads barely faster than the held rate).
  const auto watched_from = last_number(info.id);
  for (int i = 0; i < 100; i++) {
    ASSERT_FALSE(shared->pace->held()) << "held again while watched";
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_GT(last_number(info.id), watched_from) << "the watched program made no progress";
  std::string seen;
  for (const auto& event : watcher.events()) seen += event.data;
  // The last event may end inside a number.
  seen.resize(seen.rfind('\n') + 1);
  expect_numbers_unbroken(seen);
}

TEST_F(OutputPaceTest, ALightScreenIsHeldOnlyWhileTheUserTypesElsewhere) {
  test::EventLog log;
  const auto info = start_flood(log);
  const auto shared = session(info.id);
  ASSERT_TRUE(terminal_detach(*table, info.id).has_value());
  go_on();
  // The page's light-screen poll: this screen shown, the user typing in the editor.
  const auto poll = [&](bool typing) {
    ASSERT_TRUE(terminal_screens(*table, {ScreenAsk{info.id, 0}}, typing).has_value());
  };
  ASSERT_TRUE(zolt::test::eventually(
      [&] {
        poll(true);
        return shared->pace->held();
      },
      60s));
  // The typing stops: the next poll says so and the flood runs at the full rate again.
  poll(false);
  EXPECT_TRUE(zolt::test::eventually(
      [&] {
        poll(false);
        return !shared->pace->held();
      },
      1000ms));
  // Shown while nobody types, it is never held again.
  for (int i = 0; i < 20; i++) {
    poll(false);
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(shared->pace->held());
  }
}

TEST_F(OutputPaceTest, AHeldProgramThatStopsFloodingIsReadAtTheFullRateAgain) {
  const auto stop = std::filesystem::temp_directory_path() / ("zolt-pace-stop-" + std::to_string(::getpid()));
  std::filesystem::remove(stop);
  test::EventLog log;
  const auto script = fmt::format(
      "echo started; while [ ! -e '{}' ]; do sleep 0.05; done; while [ ! -e '{}' ]; do timeout 1 yes; done; "
      "echo calm; sleep 60",
      go.string(), stop.string());
  const auto info = spawn_ok("/bin/sh", {"-c", script}, &log);
  ASSERT_TRUE(log.wait_for_text("started"));
  const auto shared = session(info.id);
  ASSERT_TRUE(terminal_detach(*table, info.id).has_value());
  go_on();
  const bool held = zolt::test::eventually([&] { return shared->pace->held(); }, 60s);
  std::ofstream(stop) << "";
  ASSERT_TRUE(held);
  // What the program wrote before it stopped still comes (at the held rate), then the calm.
  EXPECT_TRUE(zolt::test::eventually([&] { return !shared->pace->held(); }, 20s));
  EXPECT_TRUE(zolt::test::eventually(
      [&] {
        const auto rows = terminal_screen(*table, info.id);
        for (const auto& row : rows.value_or(std::vector<std::string>{})) {
          // A `yes` ended mid-line leaves its last "y" before it.
          if (row.find("calm") != std::string::npos) return true;
        }
        return false;
      },
      20s));
  std::filesystem::remove(stop);
}

}  // namespace
}  // namespace zolt::terminals
