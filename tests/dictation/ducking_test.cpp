#include "dictation/ducking.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "support/file_text.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace zolt::dictation {
namespace {

const std::string kFakePactl = std::string(ZOLT_SOURCE_DIR) + "/tests/fixtures/dictation/fake-pactl";

// A listing in pactl's own layout (LC_ALL=C), trimmed to the lines that matter plus some noise.
constexpr const char* kListing =
    "Sink Input #41\r\n"
    "\tDriver: protocol-native.c\n"
    "\tVolume: front-left: 65536 / 100% / 0.00 dB,   front-right: 65536 / 100% / 0.00 dB\n"
    "\t        balance 0.00\n"
    "\tProperties:\n"
    "\t\tapplication.name = \"Music\"\n"
    "\t\tapplication.process.id = \"4000\"\n"
    "\n"
    "Sink Input #42\n"
    "\tVolume: mono: 0 /   0% / -inf dB\n"
    "\t\tapplication.process.id = \"4001\"\n"
    "Sink Input #43\n"
    "\tVolume: front-left: 30000 /  46%,   front-right: 40000 /  61%\n"
    "\t\tapplication.process.id = \"5000\"\n"
    "Sink Input #44\n"
    "\tVolume: mono: 50000 /  76% / -7.10 dB\n";

TEST(SinkInputListing, ReadsIndexesVolumesAndProcesses) {
  const auto inputs = parse_sink_inputs(std::string(kListing) + "Sink Input #oops\n\tVolume: mono: 1 / 0%\n");
  ASSERT_EQ(inputs.size(), 4u);
  EXPECT_EQ(inputs[0], (SinkInputInfo{41, 4000, {65536, 65536}}));
  EXPECT_EQ(inputs[1], (SinkInputInfo{42, 4001, {0}}));
  EXPECT_EQ(inputs[2], (SinkInputInfo{43, 5000, {30000, 40000}}));
  // No process line; the "#oops" block's lines apply to the latest stream, whose volume they replace.
  EXPECT_EQ(inputs[3], (SinkInputInfo{44, std::nullopt, {1}}));
}

TEST(DuckedVolume, ScalesTowardZero) {
  EXPECT_EQ(ducked_volume(65536, 0.2f), 13107u);
  EXPECT_EQ(ducked_volume(0, 0.2f), 0u);
  EXPECT_EQ(ducked_volume(4294967295u, 2.0f), 4294967295u);
  EXPECT_EQ(ducked_volume(7, 0.2f), 1u);
}

// A /proc stand-in: pid 5000's parent is 4999, whose parent is the program (4242); 4000 descends from 1.
class ProcessTree : public ::testing::Test {
 protected:
  ProcessTree() {
    dir.write("proc/5000/stat", "5000 (speaker) S 4999 1 1");
    dir.write("proc/4999/stat", "4999 (sh (x) y) S 4242 1 1");
    dir.write("proc/4000/stat", "4000 (music) S 1 1 1");
    dir.write("proc/6000/stat", "garbage without a bracket");
  }
  test::TempDir dir;
};

TEST_F(ProcessTree, StreamsOfTheProgramOrItsChildrenAreItsOwn) {
  EXPECT_TRUE(in_own_process_tree(4242, 4242, dir / "proc"));
  EXPECT_TRUE(in_own_process_tree(5000, 4242, dir / "proc"));
  EXPECT_FALSE(in_own_process_tree(4000, 4242, dir / "proc"));
  EXPECT_FALSE(in_own_process_tree(6000, 4242, dir / "proc"));
  EXPECT_FALSE(in_own_process_tree(7000, 4242, dir / "proc"));  // no stat file
}

TEST_F(ProcessTree, AnEndlessChainOfParentsIsForeignAfterSixtyFourFiles) {
  for (int i = 0; i < 70; ++i) dir.write("proc/" + std::to_string(10'000 + i) + "/stat", "x (p) S " + std::to_string(10'001 + i) + " 1");
  EXPECT_FALSE(in_own_process_tree(10'000, 10'064, dir / "proc"));
  EXPECT_TRUE(in_own_process_tree(10'000, 10'063, dir / "proc"));
}

// The worker against the fake pactl, a real child process found on PATH.
class DuckingTest : public ProcessTree {
 protected:
  DuckingTest() {
    std::filesystem::create_directories(dir / "bin");
    std::filesystem::create_symlink(kFakePactl, dir / "bin/pactl");
    env.set("PATH", dir / "bin" + ":/usr/bin:/bin");
    env.set("FAKE_PACTL_LISTING", dir.write("listing.txt", kListing));
    env.set("FAKE_PACTL_LOG", dir / "pactl.log");
    env.set("LC_ALL", "hr_HR.UTF-8");
    options.own_pid = 4242;
    options.proc_root = dir / "proc";
    options.run_pactl = [](const std::vector<std::string>& arguments) { return run_pactl(arguments, std::nullopt); };
  }

  // Runs the queued commands through the worker and answers what pactl was asked.
  std::string run(std::vector<DuckCommand> commands) {
    DuckChannel channel;
    for (auto& command : commands) channel.send(std::move(command));
    channel.close();
    duck_loop(channel, options);
    return log();
  }
  std::string log() { return test::file_text(dir / "pactl.log"); }
  // A duck and a restore queued together coalesce into the restore; so the tests wait for the duck's
  // `lines` pactl calls before they restore.
  void wait_for_calls(std::size_t lines) {
    for (int i = 0; i < 400; ++i) {
      const std::string text = log();
      if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  test::ScopedEnv env;
  DuckOptions options;
};

TEST_F(DuckingTest, LowersForeignStreamsAndPutsBackTheirExactVolumes) {
  DuckChannel channel;
  std::thread worker([&] { duck_loop(channel, options); });
  channel.send(DuckTo{0.2f});
  wait_for_calls(3);
  // A second duck before the restore changes nothing.
  channel.send(DuckTo{0.2f});
  ASSERT_TRUE(channel.restore_and_wait(20'000));
  channel.close();
  worker.join();
  // 41 belongs to another program, 42 is silent, 43 is the program's own child, 44 has no process.
  const std::string duck =
      "LC_ALL=C list sink-inputs\n"
      "LC_ALL=C set-sink-input-volume 41 13107 13107\n"
      "LC_ALL=C set-sink-input-volume 44 10000\n";
  const std::string restore =
      "LC_ALL=C set-sink-input-volume 41 65536 65536\n"
      "LC_ALL=C set-sink-input-volume 44 50000\n";
  EXPECT_EQ(log(), duck + restore);
}

TEST_F(DuckingTest, ADuckOvertakenByARestoreChangesNothing) {
  EXPECT_EQ(run({DuckTo{0.2f}, Restore{}}), "");
}

TEST_F(DuckingTest, AStreamThatCannotBeSetIsNotRestored) {
  env.set("FAKE_PACTL_REFUSE", "41");
  DuckChannel channel;
  std::thread worker([&] { duck_loop(channel, options); });
  channel.send(DuckTo{0.5f});
  wait_for_calls(3);
  ASSERT_TRUE(channel.restore_and_wait(20'000));
  channel.close();
  worker.join();
  EXPECT_EQ(log(),
            "LC_ALL=C list sink-inputs\n"
            "LC_ALL=C set-sink-input-volume 41 32768 32768\n"
            "LC_ALL=C set-sink-input-volume 44 25000\n"
            "LC_ALL=C set-sink-input-volume 44 50000\n");
}

TEST_F(DuckingTest, RestoringWhenNothingIsDuckedRunsNothingAndIsAcknowledged) {
  auto channel = duck_thread_start(options);
  EXPECT_TRUE(channel->restore_and_wait(20'000));
  EXPECT_EQ(log(), "");
}

TEST_F(DuckingTest, WithoutPactlNothingIsDuckedAndTheRestoreIsStillAcknowledged) {
  env.set("PATH", dir / "nothing");
  auto channel = duck_thread_start(options);
  channel->send(DuckTo{0.2f});
  EXPECT_TRUE(channel->restore_and_wait(20'000));
}

}  // namespace
}  // namespace zolt::dictation
