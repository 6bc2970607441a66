#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <signal.h>
#include <unistd.h>

#include "support/eventually.h"
#include "terminal_fixture.h"
#include "terminals/flood_priority.h"

namespace zolt::terminals {
namespace {

using namespace std::chrono_literals;
using Clock = FloodPriority::Clock;

TEST(AutogroupNiceTest, ReadsTheGroupsNiceValue) {
  const std::vector<std::pair<std::string, std::optional<int>>> cases = {
      {"/autogroup-12 nice 0\n", 0},   {"/autogroup-7 nice 19\n", 19}, {"/autogroup-7 nice -5\n", -5},
      {"/autogroup-7 nice \n", std::nullopt}, {"", std::nullopt},     {"garbage", std::nullopt},
  };
  for (const auto& [text, nice] : cases) EXPECT_EQ(autogroup_nice(text), nice) << text;
}

class FloodPriorityFileTest : public ::testing::Test {
 protected:
  FloodPriorityFileTest() {
    std::ofstream(file) << "/autogroup-1 nice 0\n";
  }
  ~FloodPriorityFileTest() override { std::filesystem::remove(file); }
  std::string file = (std::filesystem::temp_directory_path() /
                      ("zolt-flood-" + std::to_string(::getpid()) + "-" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                         .string();
};

TEST_F(FloodPriorityFileTest, ASecondOfFloodLowersTheSessionAndASecondOfCalmGivesItBack) {
  FloodPriority flood(std::nullopt, file);
  const auto start = Clock::now();
  auto at = start;
  // Three windows at 2 MiB/s: not yet a flood.
  for (int i = 0; i < 12; i++, at += 62ms) flood.note(128 * 1024, at);
  EXPECT_FALSE(flood.lowered());
  for (int i = 0; i < 8; i++, at += 62ms) flood.note(128 * 1024, at);
  EXPECT_TRUE(flood.flooding());
  EXPECT_TRUE(flood.lowered());
  // Once lowered, the forwarder is told to look again even without output.
  ASSERT_TRUE(flood.next_check().has_value());
  EXPECT_LE(*flood.next_check() - at, kFloodWindow);
  // Output stops: checks without output, window by window.
  for (int i = 0; i < 3; i++) flood.note(0, at += kFloodWindow);
  EXPECT_TRUE(flood.lowered());
  flood.note(0, at += kFloodWindow);
  flood.note(0, at += kFloodWindow);
  EXPECT_FALSE(flood.flooding());
  EXPECT_FALSE(flood.lowered());
  EXPECT_FALSE(flood.next_check().has_value());
}

// Output of `bytes` every `every` for `seconds`.
void print_steadily(FloodPriority& flood, std::size_t bytes, std::chrono::milliseconds every, int seconds) {
  auto at = Clock::now();
  for (auto end = at + std::chrono::seconds(seconds); at < end; at += every) flood.note(bytes, at);
}

TEST_F(FloodPriorityFileTest, SteadyOutputBelowTheRateIsNoFlood) {
  FloodPriority flood(std::nullopt, file);
  // 800 KiB/s for ten seconds: an agent or a build printing fast, still readable in bursts.
  print_steadily(flood, 20 * 1024, 25ms, 10);
  EXPECT_FALSE(flood.flooding());
  EXPECT_FALSE(flood.lowered());
}

// Batches of `bytes` every `every` for two seconds, below the rate; every `partial_every`-th batch was
// not full (none with 0): the terminal caught up with its program then.
TEST_F(FloodPriorityFileTest, ATerminalThatStaysBehindItsProgramFloodsAtAnyRate) {
  struct Case {
    const char* what;
    std::size_t bytes;
    std::chrono::milliseconds every;
    int partial_every;
    bool flood;
  };
  const Case cases[] = {
      // A busy machine: the reading takes 640 KiB/s while the program would write more.
      {"full batches, 640 KiB/s", 64 * 1024, 100ms, 0, true},
      // A forwarder at the background priority, slower with each batch than a window lasts.
      {"a full batch every 400 ms", 64 * 1024, 400ms, 0, true},
      {"the terminal catches up once a window", 32 * 1024, 50ms, 5, false},
      {"batches never full", 16 * 1024, 25ms, 1, false},
  };
  for (const auto& c : cases) {
    std::ofstream(file) << "/autogroup-1 nice 0\n";
    FloodPriority flood(std::nullopt, file);
    auto at = Clock::now();
    int batches = 0;
    for (auto end = at + 2s; at < end; at += c.every) {
      const bool partial = c.partial_every > 0 && ++batches % c.partial_every == 0;
      flood.note(partial ? c.bytes / 2 : c.bytes, at, !partial);
    }
    EXPECT_EQ(flood.flooding(), c.flood) << c.what;
    EXPECT_EQ(flood.lowered(), c.flood) << c.what;
    // The program stops: checks without output.
    for (int i = 0; i < 5; i++) flood.note(0, at += kFloodWindow);
    EXPECT_FALSE(flood.flooding()) << c.what;
    EXPECT_FALSE(flood.lowered()) << c.what;
  }
}

TEST_F(FloodPriorityFileTest, AGroupAlreadyAsNiceIsLeftAlone) {
  std::ofstream(file) << "/autogroup-1 nice 19\n";
  FloodPriority flood(std::nullopt, file);
  print_steadily(flood, 256 * 1024, 62ms, 3);
  EXPECT_TRUE(flood.flooding());
  EXPECT_FALSE(flood.lowered());
}

TEST(FloodPriorityNoGroupTest, WithoutAnAutogroupNothingIsTried) {
  FloodPriority flood(std::nullopt, "/nonexistent/zolt/autogroup");
  print_steadily(flood, 256 * 1024, 62ms, 3);
  EXPECT_FALSE(flood.lowered());
}

std::optional<int> session_nice(std::uint32_t pid) {
  std::ifstream in(fmt::format("/proc/{}/autogroup", pid));
  std::stringstream text;
  text << in.rdbuf();
  return autogroup_nice(text.str());
}

// A real program in a real terminal: its session's group is lowered while it floods and given back
// when it stops, while the program itself still runs. The flood is one `yes` that lasts until the test
// has seen the group lowered, and the test then ends it: on a loaded machine the reading threads (at
// the lowest priority) may take a while to see a second of flood on end, which a `timeout 1 yes`
// started anew every second gave only within one of its runs.
using FloodTerminalTest = test::TerminalTest;

TEST_F(FloodTerminalTest, AFloodingProgramsSessionGivesWayUntilItStops) {
  if (!std::filesystem::exists("/proc/self/autogroup")) GTEST_SKIP() << "the kernel has no autogroup";
  // The program runs in a session (and so a processor group) of its own, apart from whatever else the
  // user runs; a test process shares the test runner's with every other test running beside it, where
  // the reading threads at the lowest priority would wait behind them all. The test takes a session of
  // its own as the program has (it fails harmlessly where this process already leads one).
  ::setsid();
  const auto pid_file = std::filesystem::temp_directory_path() / ("zolt-flood-pid-" + std::to_string(::getpid()));
  std::filesystem::remove(pid_file);
  test::EventLog log;
  // The shell notes the pid of its `yes` in a file of its own (renamed into place, so it is read whole).
  const auto script = fmt::format("echo started; sleep 1; yes & echo $! > '{0}.new'; mv '{0}.new' '{0}'; wait; "
                                  "echo flooded; sleep 60",
                                  pid_file.string());
  const auto info = spawn_ok("/bin/sh", {"-c", script}, &log);
  ASSERT_TRUE(info.pid.has_value());
  ASSERT_TRUE(log.wait_for_text("started"));
  EXPECT_EQ(session_nice(*info.pid), 0);
  ASSERT_TRUE(zolt::test::eventually([&] { return std::filesystem::exists(pid_file); }, 60s));
  pid_t flooder = 0;
  std::ifstream(pid_file) >> flooder;
  std::filesystem::remove(pid_file);
  ASSERT_GT(flooder, 1);
  const bool lowered = zolt::test::eventually([&] { return session_nice(*info.pid) == kFloodSessionNice; }, 90s);
  ::kill(flooder, SIGTERM);
  EXPECT_TRUE(lowered);
  ASSERT_TRUE(log.wait_for_text("flooded", 120s));
  EXPECT_TRUE(zolt::test::eventually([&] { return session_nice(*info.pid) == 0; }, 20s));
  EXPECT_TRUE(info_of(info.id).running);
}

}  // namespace
}  // namespace zolt::terminals
