/*
 * Checks how a second start of the program hands its folder to the instance already running. The
 * listener publishes its port, token and pid in instance.json; a second start reads them, sends
 * one JSON line with the token and an optional path, and is answered "ok", "closing" or not at
 * all. Tests send such lines directly or run the separate instance_knock program. The effects are
 * read from a fake host and from the recorded events.
 */
#include "core/single_instance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include "base/atomic_file.h"
#include "base/process.h"
#include "platform/events.h"
#include "support/eventually.h"
#include "support/loopback_client.h"
#include "support/slow_clients.h"
#include "support/temp_dir.h"

namespace zolt::core {
namespace {

// Plays the application's window for the listener. The members are atomic because the listener
// calls in from other threads while the test reads and changes them.
class FakeHost : public InstanceHost {
 public:
  bool has_main_window() override { return window; }
  void leave_background() override { ++brought_back; }
  std::atomic<bool> window{true};
  std::atomic<int> brought_back{0};
};

// Collects the emitted events by installing itself as the process's event emitter. The emitter
// holds a pointer to this object, so the destructor has to take it out again.
class EventRecorder {
 public:
  EventRecorder() {
    platform::set_event_emitter([this](std::string_view name, const Json& payload) {
      std::lock_guard lock(m_mutex);
      m_events.emplace_back(std::string(name), payload);
    });
  }
  ~EventRecorder() { platform::set_event_emitter(nullptr); }
  std::vector<std::pair<std::string, Json>> events() {
    // Returns a copy made under the lock, so a test can go through it while the listener may still
    // add events.
    std::lock_guard lock(m_mutex);
    return m_events;
  }

 private:
  std::mutex m_mutex;
  std::vector<std::pair<std::string, Json>> m_events;
};

// Runs a real second process and returns its exit code, or -1 if the run itself failed. In these
// tests 0 means the folder was handed over and 3 that the new process should run as a full
// instance.
int second_start(const std::string& data_dir, std::optional<std::string> path) {
  base::SpawnOptions options;
  options.argv = {ZOLT_BINARY_DIR "/tests/core/instance_knock", data_dir};
  if (path) options.argv.push_back(*path);
  auto run = base::run_capture(options, 20'000);
  EXPECT_TRUE(run);
  return run ? run->status.code : -1;
}

TEST(InstanceFile, ParsesOnlyCompleteRecords) {
  EXPECT_TRUE(parse_instance_file(R"({"port":4000,"token":"ab","pid":12,"extra":1})"));
  // A port has 16 bits, so 70000 is above the highest value of 65535 and the whole record is
  // refused.
  EXPECT_FALSE(parse_instance_file(R"({"port":70000,"token":"ab","pid":12})"));
  EXPECT_FALSE(parse_instance_file(R"({"port":4000,"pid":12})"));
  EXPECT_FALSE(parse_instance_file(R"({"port":"4000","token":"ab","pid":12})"));
  EXPECT_FALSE(parse_instance_file("not json"));
  EXPECT_EQ(serialize_instance_file({4000, "ab", 12}), R"({"port":4000,"token":"ab","pid":12})");
}

TEST(Knock, StrictLineFormat) {
  EXPECT_EQ(parse_knock(R"({"token":"t","path":"/p"})")->path, "/p");
  EXPECT_EQ(parse_knock(R"({"token":"t"})")->path, std::nullopt);
  // A null path means the same as a missing one, and unknown keys are ignored.
  EXPECT_EQ(parse_knock(R"({"token":"t","path":null,"x":[1]})")->path, std::nullopt);
  // A repeated key is refused outright instead of letting one of the two tokens win.
  EXPECT_FALSE(parse_knock(R"({"token":"t","token":"u"})"));
  EXPECT_FALSE(parse_knock(R"({"token":"t"} x)"));
  EXPECT_FALSE(parse_knock(R"({"token":5})"));
  EXPECT_FALSE(parse_knock(R"({"token":"t","path":5})"));
  // The newline ends the message, and a missing path is written out as null.
  EXPECT_EQ(serialize_knock({"t", std::nullopt}), "{\"token\":\"t\",\"path\":null}\n");
}

class InstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto port_opt = start_instance_listener(dir.path(), host);
    ASSERT_TRUE(port_opt);
    port = *port_opt;
    // The token is read from the published file, the same way a second start learns it.
    auto instance = parse_instance_file(*base::read_file(dir / "instance.json"));
    ASSERT_TRUE(instance);
    token = instance->token;
  }
  // Runs before the members are destroyed, so the instance is released while the host and the
  // recorder still exist.
  void TearDown() override { release_instance(dir.path()); }

  test::TempDir dir;
  std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
  EventRecorder recorder;
  std::uint16_t port = 0;
  std::string token;
};

TEST_F(InstanceTest, PublishesAPrivateCompactFile) {
  struct stat info{};
  ASSERT_EQ(::stat((dir / "instance.json").c_str(), &info), 0);
  // The file holds the token, so only its owner may read it.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const auto text = *base::read_file(dir / "instance.json");
  EXPECT_NE(text.back(), '\n');
  EXPECT_EQ(token.size(), 32u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST_F(InstanceTest, SecondStartHandsItsFolderOver) {
  // The trailing space belongs to the folder's name and must arrive untrimmed.
  EXPECT_EQ(second_start(dir.path(), "/home/u/project "), 0);
  EXPECT_EQ(host->brought_back, 1);
  const auto events = recorder.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "app-open-path");
  EXPECT_EQ(events[0].second, Json("/home/u/project "));  // exactly as received
}

TEST_F(InstanceTest, BlankOrMissingPathBringsTheWindowBackOnly) {
  // A path of blanks is still answered "ok" and brings the window back, but emits no event.
  EXPECT_EQ(test::loopback_round_trip(port, serialize_knock({token, "   "})), "ok\n");
  EXPECT_EQ(test::loopback_round_trip(port, serialize_knock({token, std::nullopt})), "ok\n");
  EXPECT_EQ(host->brought_back, 2);
  EXPECT_TRUE(recorder.events().empty());
}

TEST_F(InstanceTest, BadKnocksGetNoReplyAndTheListenerKeepsServing) {
  std::string changed = token;
  // Swaps the last digit for a different one, so the token keeps its length and form and differs
  // in a single character.
  changed.back() = changed.back() == 'a' ? 'b' : 'a';
  // The token is right here; the line is refused only because it is longer than 65,536 bytes.
  const std::string huge = "{\"token\":\"" + token + "\",\"path\":\"" + std::string(70'000, 'x') + "\"}\n";
  for (const std::string& bad : {serialize_knock({changed, "/x"}), serialize_knock({token.substr(1), "/x"}),
                                 std::string("not json\n"), std::string("{\"token\":\"") + token + "\"} trailing\n",
                                 std::string("\xff\xfe\n"), huge}) {
    EXPECT_EQ(test::loopback_round_trip(port, bad), "");
  }
  EXPECT_EQ(host->brought_back, 0);
  EXPECT_EQ(test::loopback_round_trip(port, serialize_knock({token, "/ok"})), "ok\n");
}

TEST_F(InstanceTest, KnockOfExactlyTheLimitIsAccepted) {
  std::string line = "{\"token\":\"" + token + "\",\"path\":\"";
  const std::string tail = "\"}";
  // The limit counts the line without its newline. With a 32-digit token the start of the line
  // takes 52 bytes and the tail 2, which leaves 65,482 for the padding.
  line += std::string(65'536 - line.size() - tail.size(), 'p') + tail;
  ASSERT_EQ(line.size(), 65'536u);
  EXPECT_EQ(test::loopback_round_trip(port, line + "\n"), "ok\n");
}

// A client that trickles its knock a byte at a time (slower than any one read's limit, longer than a
// second start waits) is served on its own and cut off; a real second start beside it is taken.
TEST_F(InstanceTest, ASlowClientDoesNotMakeASecondStartFail) {
  auto slow = test::connect_loopback(port);
  ASSERT_TRUE(slow);
  test::Trickle trickle(slow.get(), serialize_knock({token, std::string(100, 'x')}), 100);
  EXPECT_EQ(second_start(dir.path(), "/real"), 0);
  // The trickled knock carries the right token, so it is its pace that leaves it unanswered. Its
  // path must not show up among the events either.
  EXPECT_TRUE(test::closed_without_answer(slow.get()));
  const auto events = recorder.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].second, Json("/real"));
}

// Two hundred local processes trickling a knock a byte every few seconds, reconnecting when cut off,
// never keep a real second start out.
TEST_F(InstanceTest, SlowClientsDoNotStarveASecondStart) {
  test::SlowClients crowd(port, R"({"token":")");
  // The second start is only made once 200 connections have been opened, so that it really meets
  // the crowd.
  ASSERT_TRUE(test::eventually([&] { return crowd.made() >= 200; }));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(second_start(dir.path(), "/real"), 0);
  test::report_answer_time("the instance listener", std::chrono::steady_clock::now() - started, crowd);
  const auto events = recorder.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].second, Json("/real"));
}

TEST_F(InstanceTest, ClosingInstanceAnswersClosingAndRemovesItsFile) {
  // Without a main window there is nothing to bring back, so the sender is told "closing" even
  // though its token is right.
  host->window = false;
  EXPECT_EQ(test::loopback_round_trip(port, serialize_knock({token, "/x"})), "closing\n");
  host->window = true;
  release_instance(dir.path());
  EXPECT_NE(::access((dir / "instance.json").c_str(), F_OK), 0);
  // The listener still answers after the release, for a sender that read the file just before it
  // was removed. The window flag is true again, so this reply comes from the release itself.
  EXPECT_EQ(test::loopback_round_trip(port, serialize_knock({token, "/x"})), "closing\n");
  // With the file gone the second start runs as a full instance.
  EXPECT_EQ(second_start(dir.path(), "/x"), 3);
}

TEST(Instance, FileNamingThisProcessCausesNoConnection) {
  test::TempDir dir;
  ASSERT_TRUE(base::write_file_atomically(dir / "instance.json",
                                          serialize_instance_file({1, "t", static_cast<std::uint32_t>(::getpid())})));
  // The record names this very process, so a knock would go to itself; the call reports that no
  // other instance took the folder.
  EXPECT_FALSE(knock_running_instance(dir.path(), "/x"));
  // A file of another process is kept by release_instance.
  ASSERT_TRUE(base::write_file_atomically(dir / "instance.json", serialize_instance_file({1, "t", 1})));
  release_instance(dir.path());
  EXPECT_EQ(::access((dir / "instance.json").c_str(), F_OK), 0);
}

}  // namespace
}  // namespace zolt::core
