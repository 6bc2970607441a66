/*
 * Exercises the base helpers for ids, threads, files, patterns, JSON conversion, text and time,
 * mostly through their results. The thread tests need more setup: each reading of a name, nice
 * value, scheduling class or timer slack is made on the thread it describes, then handed to the
 * test's own thread through a promise or by a join before it is compared. Tests that could be
 * misled by the machine first record its starting state, such as the nice value or the default
 * turn, and compare against that.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <future>
#include <optional>
#include <thread>
#include <regex>
#include <set>

#include "base/atomic_file.h"
#include "base/join.h"
#include "base/json_convert.h"
#include "base/regex.h"
#include "base/thread.h"
#include "base/time.h"
#include "base/uuid.h"
#include "support/temp_dir.h"

namespace zolt::base {
namespace {

TEST(Uuid, IsVersion4AndUnique) {
  // The fixed 4 that opens the third group is the UUID version, and the 8, 9, a or b that opens
  // the fourth is the variant, so ids of random digits alone would soon fail here.
  const std::regex shape("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = uuid_v4();
    EXPECT_TRUE(std::regex_match(id, shape)) << id;
    // A repeated id would collapse into the entry already in the set, which is why the final size
    // reveals duplicates.
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 1000u);
  // The argument counts bytes, and each byte becomes two hex digits: 16 bytes give 32 characters.
  EXPECT_EQ(random_hex(16).size(), 32u);
}

TEST(Thread, KeepsFullNameAndCutsOsNameWithoutSplittingACharacter) {
  // Linux keeps at most 15 bytes of a thread name plus the terminator, so these 20 bytes lose
  // their last five.
  EXPECT_EQ(os_thread_name("zolt-term-read-12345"), "zolt-term-read-");
  EXPECT_EQ(os_thread_name("short"), "short");
  // 14 ASCII bytes then a two-byte character: the character must not be cut in half.
  EXPECT_EQ(os_thread_name("abcdefghijklmn\xC3\xA9xyz"), "abcdefghijklmn");

  std::string seen_full, seen_os;
  // The lambda writes the two strings by reference without a lock; the join below orders those
  // writes before the test reads them.
  auto thread = start_joinable_thread("zolt-term-forward-77", [&] {
    seen_full = current_thread_name();
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    seen_os = name;
  });
  ASSERT_TRUE(thread);
  thread->join();
  EXPECT_EQ(seen_full, "zolt-term-forward-77");
  EXPECT_EQ(seen_os, "zolt-term-forwa");
}

// Whether the calling thread is in the scheduler's idle class.
bool current_thread_is_idle_class() { return (sched_getscheduler(0) & ~SCHED_RESET_ON_FORK) == SCHED_IDLE; }

TEST(Thread, BackgroundThreadRunsAtTheLowestPriorityAndKeepsItsName) {
  // Read before the background thread exists, so that a change of the starter's own priority would
  // show at the end.
  const int starter = current_thread_nice();
  std::promise<std::pair<int, std::string>> seen;
  auto future = seen.get_future();
  std::atomic<bool> idle_class{false};
  ASSERT_TRUE(start_background_thread("zolt-bg-test", [&seen, &idle_class] {
    // Stored before the promise is fulfilled, so once the future is ready the flag holds the
    // thread's reading and not its initial value.
    idle_class = current_thread_is_idle_class();
    seen.set_value({current_thread_nice(), current_thread_name()});
  }));
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const auto [nice, name] = future.get();
  EXPECT_EQ(nice, 19);
  // The normal class at nice 19: an idle-class reader starves on a busy machine.
  EXPECT_FALSE(idle_class);
  // Asked again on the starting thread: the first check covers the background thread's class, this
  // one the caller's.
  EXPECT_FALSE(current_thread_is_idle_class());
  // The starter keeps its own priority.
  EXPECT_EQ(current_thread_nice(), starter);
  EXPECT_EQ(name, "zolt-bg-test");
}

TEST(Thread, AThreadThatLoweredItsPriorityHandsItsWorkToASuccessorAtTheProgramsPriority) {
  const int program = current_thread_nice();
  // If the program already ran at the background value, a successor that wrongly inherited the
  // lowered priority would look the same as a correct one.
  ASSERT_LT(program, kBackgroundNice);
  // Called while this thread still has the program's nice value. On Linux a thread inherits the
  // nice value of its creator, so a successor started plainly by the lowered thread would come up
  // lowered too.
  prepare_program_priority_starter();
  std::promise<std::pair<int, std::string>> seen;
  auto future = seen.get_future();
  std::promise<int> lowered;
  auto lowered_nice = lowered.get_future();
  // The successor's flag starts out true, so the check at the end passes only after the successor
  // has stored its own reading.
  std::atomic<bool> lowered_idle{false}, successor_idle{true};
  ASSERT_TRUE(start_thread("zolt-handover-test", [&] {
    lower_current_thread_priority();
    // Asks for short turns at the nice value and in the class it has: no way back from there, not
    // even where the program runs with privileges.
    request_short_turns();
    lowered_idle = current_thread_is_idle_class();
    lowered.set_value(current_thread_nice());
    // The name is read on the lowered thread, so the successor takes it over. The inner lambda
    // refers to the test's variables and to nothing of the lowered thread, which may end before
    // the successor runs.
    const auto started = start_thread_at_program_priority(current_thread_name(), [&seen, &successor_idle] {
      successor_idle = current_thread_is_idle_class();
      seen.set_value({current_thread_nice(), current_thread_name()});
    });
    EXPECT_TRUE(started.has_value());
  }));
  ASSERT_EQ(lowered_nice.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(lowered_nice.get(), kBackgroundNice);
  EXPECT_FALSE(lowered_idle);
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const auto [nice, name] = future.get();
  EXPECT_FALSE(successor_idle);
  EXPECT_EQ(nice, program);
  EXPECT_EQ(name, "zolt-handover-test");
}

// The turn the calling thread runs with, as the kernel shows it (nothing where it shows none).
std::optional<std::string> current_thread_slice() {
  // The path resolves to whichever thread opens it, so this has to run on the thread being
  // measured.
  std::ifstream sched("/proc/thread-self/sched");
  std::string line;
  while (std::getline(sched, line)) {
    // The value is what follows the last space of the line: "se.slice : 100000" yields "100000".
    if (line.starts_with("se.slice")) return line.substr(line.rfind(' ') + 1);
  }
  return std::nullopt;
}

TEST(Thread, ShortTurnsAndPreciseTimersAreTheAskingThreadsOwnAndNotItsThreads) {
  std::optional<std::string> default_slice, short_slice, child_slice;
  unsigned long slack = 0, child_slack = 0;
  int child_policy = -1;
  // A thread of its own takes the changed settings, so the thread that runs the remaining tests
  // keeps its defaults.
  std::thread asking([&] {
    // Must come before the request below, as it is the baseline for both the skip and the child's
    // check.
    default_slice = current_thread_slice();
    request_short_turns();
    request_precise_timers();
    short_slice = current_thread_slice();
    slack = static_cast<unsigned long>(::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0));
    std::thread started([&] {
      child_slice = current_thread_slice();
      child_policy = sched_getscheduler(0);
      child_slack = static_cast<unsigned long>(::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0));
    });
    started.join();
  });
  asking.join();
  // The slack is in nanoseconds, so the bound is one microsecond; the usual Linux default is
  // 50,000.
  EXPECT_LE(slack, 1000u);
  // The threads it starts inherit the timer slack (a cost of nothing), not the turn.
  EXPECT_EQ(child_slack, slack);
  // The kernel reports the reset-on-fork flag together with the policy, so plain equality also
  // shows that the child does not carry that flag.
  EXPECT_EQ(child_policy, SCHED_OTHER);
  // Only the turn checks below are skipped; slack and policy have been checked by now.
  if (!short_slice || short_slice == default_slice) GTEST_SKIP() << "this kernel has no turn length per thread";
  EXPECT_EQ(*short_slice, "100000");
  // Every shell a terminal starts and every thread of the window's would otherwise take the short turn
  // too, and a woken thread with a short turn would no longer get ahead of them.
  EXPECT_EQ(child_slice, default_slice);
}

TEST(AtomicFile, ReplacesContentAndSetsMode) {
  test::TempDir dir;
  const std::string path = dir / "state.json";
  ASSERT_TRUE(write_file_atomically(path, "first"));
  // Writes over an existing file, so the mode has to apply to a replacement as well as to a new
  // file.
  ASSERT_TRUE(write_file_atomically(path, "second", {.mode = 0600}));
  EXPECT_EQ(*read_file(path), "second");
  struct stat info{};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // No temporary file is left behind.
  EXPECT_NE(::access((path + "." + std::to_string(::getpid()) + ".tmp").c_str(), F_OK), 0);
}

TEST(AtomicFile, FailureNamesThePath) {
  // A missing parent folder is reported as an error and not created on the way.
  auto written = write_file_atomically("/no/such/dir/file", "x");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind(), ErrorKind::NotFound);
}

TEST(Regex, UnicodeWordBoundariesAndCaseFolding) {
  // The boundaries hold only if "ï" counts as a letter, and the match below also needs it to fold
  // to "Ï". In "naïveté" the closing boundary fails because a letter follows the "e".
  auto word = Regex::compile("\\bnaïve\\b", {.caseless = true});
  ASSERT_TRUE(word);
  EXPECT_TRUE(word->is_match("a NAÏVE idea"));
  EXPECT_FALSE(word->is_match("naïveté"));
  // Read as a pattern, this text would have an unclosed group and a dot that matches the "x" in
  // "axb(".
  auto literal = Regex::compile("a.b(", {.literal = true});
  ASSERT_TRUE(literal);
  EXPECT_TRUE(literal->is_match("xa.b(y"));
  EXPECT_FALSE(literal->is_match("axb("));
}

TEST(Regex, BadPatternAndRunawayBacktrackingAreErrors) {
  auto bad = Regex::compile("(unclosed");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), ErrorKind::InvalidInput);

  auto runaway = Regex::compile("(a+)+$", {.match_limit = 100'000});
  ASSERT_TRUE(runaway);
  // The 40 letters can be divided among the nested repeats in 2^39 ways, and the "!" makes each of
  // them fail, so the limit of 100,000 is reached long before the search is exhausted.
  const std::string subject = std::string(40, 'a') + "!";
  auto found = runaway->find(subject);
  EXPECT_FALSE(found) << "a catastrophic pattern must stop at the match limit";
}

TEST(Regex, FindAllStepsOverEmptyMatchesByWholeCharacters) {
  auto empty = Regex::compile("x*");
  ASSERT_TRUE(empty);
  auto matches = empty->find_all("é");
  ASSERT_TRUE(matches);
  // "é" takes two bytes, so the empty matches lie at offsets 0 and 2. Stepping by single bytes
  // would add one at 1, inside the character.
  ASSERT_EQ(matches->size(), 2u);
  EXPECT_EQ((*matches)[1].start(), 2u);
}

TEST(JsonConvert, DescribesMismatchesLikeTheInterfaceExpects) {
  // A wrong JSON type is an "invalid type" and is not converted, even if the string holds digits.
  // A number of the right type outside the range, such as 70000 against a maximum of 65535, is an
  // "invalid value".
  EXPECT_EQ(json_to<std::uint16_t>(Json("80")).error(), "invalid type: string \"80\", expected u16");
  EXPECT_EQ(json_to<std::uint16_t>(Json(70000)).error(), "invalid value: integer `70000`, expected u16");
  EXPECT_EQ(json_to<std::uint32_t>(Json(-1)).error(), "invalid value: integer `-1`, expected u32");
  EXPECT_EQ(json_to<std::string>(Json(5)).error(), "invalid type: integer `5`, expected a string");
  EXPECT_EQ(json_to<bool>(Json(nullptr)).error(), "invalid type: null, expected a boolean");
  EXPECT_EQ(json_to<std::vector<std::string>>(Json::object()).error(), "invalid type: map, expected a sequence");
  EXPECT_EQ(json_to<std::int64_t>(Json(1.5)).error(), "invalid type: floating point `1.5`, expected i64");
  // Null is an error for a plain boolean above, but a successful, empty result for an optional.
  EXPECT_EQ(*json_to<std::optional<std::string>>(Json(nullptr)), std::nullopt);
  EXPECT_EQ(*json_to<std::int64_t>(Json(-7)), -7);
}

TEST(Split, KeepsEveryPieceAndJoinUndoesIt) {
  using Pieces = std::vector<std::string_view>;
  // The number of pieces is one more than the number of separators: ":a:" has two and gives three
  // pieces, and empty text gives one empty piece, not none.
  const std::pair<std::string_view, Pieces> cases[] = {
      {"/usr/bin:/bin", {"/usr/bin", "/bin"}},
      {"a::b", {"a", "", "b"}},
      {":a:", {"", "a", ""}},
      {"", {""}},
      {"solo", {"solo"}},
  };
  for (const auto& [text, pieces] : cases) {
    EXPECT_EQ(split(text, ':'), pieces) << text;
    EXPECT_EQ(join({pieces.begin(), pieces.end()}, ":"), text);
  }
}

TEST(Time, NowIsMillisecondsSinceEpoch) {
  const auto now = now_ms();
  // The bounds lie in 2023 and 2096 when read as milliseconds; a clock in seconds or microseconds
  // would fall outside them.
  EXPECT_GT(now, 1'700'000'000'000);
  EXPECT_LT(now, 4'000'000'000'000);
  // With a clock past the epoch the clamped reading is the plain one.
  const auto clamped = now_ms_clamped();
  EXPECT_GE(clamped, now);
  EXPECT_LT(clamped - now, 60'000);
  // Zero is the epoch in UTC, so a conversion through a local zone with an offset would show
  // another hour.
  EXPECT_EQ(utc_time_text(0, "%Y%m%dT%H%M%SZ"), "19700101T000000Z");
}

}  // namespace
}  // namespace zolt::base
