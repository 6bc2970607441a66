/*
 * Runs speech output against a fake speaker linked under the names of real speech programs, and
 * checks how the text is handed over, which endings are reported and what a stop does. The
 * fixture's install and env.set prepare PATH and the fake's settings before a text is spoken. The
 * on_ended callback then collects the finished numbers under a mutex, and the tests wait for them
 * on a condition variable. The lookup tests at the end start no process and search folders in a
 * temporary directory.
 */
#include "dictation/speech_output.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "support/file_text.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace zolt::dictation {
namespace {

const std::string kSpeaker = std::string(ZOLT_SOURCE_DIR) + "/tests/fixtures/dictation/fake-speaker";

// A PATH holding only the named speech programs (each the fake speaker), and no fallback folders, so
// the machine's own espeak-ng is never reached.
class SpeechTest : public ::testing::Test {
 protected:
  // An empty list still creates the folder and points PATH at it, which is how a machine without a
  // speech program is simulated.
  void install(std::initializer_list<const char*> programs) {
    std::filesystem::create_directories(dir / "bin");
    // The fake's log lines begin with the name of the link it was started through, so one file can
    // play several programs and the log shows which was chosen.
    for (const char* name : programs) std::filesystem::create_symlink(kSpeaker, dir / ("bin/" + std::string(name)));
    env.set("PATH", dir / "bin");
    env.set("FAKE_SPEECH_LOG", dir / "speech.log");
  }

  std::shared_ptr<SpeechOutput> speech() {
    SpeechOptions options;
    options.fallback_folders = {};
    // The 200 ms pauses in the tests below span about ten of these polls, enough for an unwanted
    // event to show up.
    options.poll_ms = 20;
    // Captures the fixture, so it must not run once the fixture is gone.
    options.on_ended = [this](std::uint64_t number) {
      std::lock_guard lock(mutex);
      ended.push_back(number);
      changed.notify_all();
    };
    return SpeechOutput::create(options);
  }

  // The predicate is checked before waiting, so an ending reported earlier is not missed. Returns
  // false when 20 seconds pass first.
  bool wait_for_ended(std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20), [&] { return ended.size() >= count; });
  }

  std::vector<std::uint64_t> ended_now() {
    std::lock_guard lock(mutex);
    return ended;
  }

  // Members are destroyed in reverse order, so the environment is restored before the folder it
  // points to is removed.
  test::TempDir dir;
  test::ScopedEnv env;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::uint64_t> ended;
};

// Both programs are installed and the log names only espeak-ng, so it is preferred over spd-say.
TEST_F(SpeechTest, EspeakReadsTheTextOnStandardInputAndTheEndIsReported) {
  install({"espeak-ng", "spd-say"});
  env.set("FAKE_SPEECH_SECONDS", "0");
  auto output = speech();
  EXPECT_TRUE(output->available());
  auto number = output->say("hello there");
  ASSERT_TRUE(number) << number.error();
  EXPECT_EQ(*number, 1u);
  ASSERT_TRUE(wait_for_ended(1));
  EXPECT_EQ(ended_now(), std::vector<std::uint64_t>{1});
  EXPECT_EQ(test::file_text(dir / "speech.log"), "espeak-ng [--stdin]\nread: hello there\n");
  // The speech is over: nothing is left to stop.
  EXPECT_FALSE(output->kill());
}

TEST_F(SpeechTest, ANewTextReplacesTheOldOneAndOnlyTheNewOneEnds) {
  install({"espeak"});
  env.set("FAKE_SPEECH_SECONDS", "30");
  auto output = speech();
  ASSERT_EQ(output->say("first"), 1u);
  // Changed between the two calls: the first program was started to speak for 30 seconds, the
  // second ends at once. Only an early stop of the first lets the second be the sole ending.
  env.set("FAKE_SPEECH_SECONDS", "0");
  ASSERT_EQ(output->say("second"), 2u);
  ASSERT_TRUE(wait_for_ended(1));
  // Leaves time for a late report of number 1, which would make the list differ from {2}.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(ended_now(), std::vector<std::uint64_t>{2});
}

TEST_F(SpeechTest, StoppingEndsTheProgramWithoutAnEvent) {
  install({"espeak-ng"});
  env.set("FAKE_SPEECH_SECONDS", "30");
  auto output = speech();
  EXPECT_FALSE(output->kill());
  ASSERT_EQ(output->say("long text"), 1u);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(output->kill());
  // The fake would speak for 30 seconds, so staying under 20 proves that kill did not simply wait
  // for it to finish.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(ended_now().empty());
  EXPECT_FALSE(output->kill());
}

// The text begins with a dash on purpose: the "--" in the logged call keeps spd-say from reading
// "-rf text" as options. Stopping takes a second call, spd-say -S, because the speech dispatcher
// does the speaking, not the spd-say process.
TEST_F(SpeechTest, SpeechDispatcherGetsTheTextAsAnArgumentAndIsToldToStop) {
  install({"spd-say"});
  env.set("FAKE_SPEECH_SECONDS", "30");
  auto output = speech();
  ASSERT_EQ(output->say("-rf text"), 1u);
  // The stand-in notes its call first; stopping before that would leave nothing to compare.
  for (int i = 0; i < 400 && test::file_text(dir / "speech.log").empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(output->kill());
  EXPECT_EQ(test::file_text(dir / "speech.log"), "spd-say [-w] [--] [-rf text]\nspd-say [-S]\n");
}

TEST_F(SpeechTest, WithoutASpeechProgramTheUserIsTold) {
  install({});
  auto output = speech();
  EXPECT_FALSE(output->available());
  auto number = output->say("hello");
  ASSERT_FALSE(number);
  EXPECT_EQ(number.error(), "no speech program is installed (espeak-ng or speech-dispatcher)");
}

// The lookup accepts any regular file, so the program is found and the failure comes only when it
// is started. That gives a different message from the one for no program at all.
TEST_F(SpeechTest, AProgramThatCannotRunIsReportedAsNotStarted) {
  std::filesystem::create_directories(dir / "bin");
  dir.write("bin/espeak-ng", "not a program");  // a regular file without the execute bit
  env.set("PATH", dir / "bin");
  auto number = speech()->say("hello");
  ASSERT_FALSE(number);
  EXPECT_TRUE(number.error().starts_with("the speech program did not start: ")) << number.error();
}

TEST(ProgramLookup, FindsRegularFilesFollowingLinksInPathOrder) {
  test::TempDir dir;
  dir.write("a/tool", "");
  dir.write("b/tool", "");
  std::filesystem::create_directories(dir / "c/tool");  // a folder does not count
  dir.write("real/prog", "");
  std::filesystem::create_directories(dir / "d");
  std::filesystem::create_symlink(dir / "real/prog", dir / "d/linked");
  // The entries are tried as c, an empty one, a and b. The first two give nothing, so a/tool wins
  // over b/tool.
  const std::string path = dir / "c" + "::" + dir / "a" + ":" + dir / "b";
  EXPECT_EQ(find_program_file("tool", path, {}), dir / "a/tool");
  EXPECT_EQ(find_program_file("linked", dir / "d", {}), dir / "d/linked");
  EXPECT_EQ(find_program_file("missing", path, {}), std::nullopt);
  // After PATH come the fallback folders, also when PATH is unset.
  EXPECT_EQ(find_program_file("prog", std::nullopt, {dir / "real"}), dir / "real/prog");
}

TEST(ProgramLookup, EmptyAndRelativeEntriesNeverReachTheWorkingFolder) {
  test::TempDir dir;
  dir.write("tool", "");
  const auto previous = std::filesystem::current_path();
  // The working folder now holds a file named tool, so an empty or "." entry resolved against it
  // would find one.
  std::filesystem::current_path(dir.path());
  EXPECT_EQ(find_program_file("tool", ":.:", {}), std::nullopt);
  // The working folder belongs to the whole process, and this one is deleted with dir. The check
  // above is an EXPECT, so this line runs even when it fails.
  std::filesystem::current_path(previous);
}

}  // namespace
}  // namespace zolt::dictation
