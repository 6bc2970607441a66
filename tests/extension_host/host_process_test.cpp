// The extension host process and its connection, with a stand-in host behind a stand-in Node.js:
// the handshake and its refusals, framing both ways, generations, stopping, a host that ends by
// itself, failed starts and batched events.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "extension_host/host_process.h"
#include "extension_host/host_spawn.h"
#include "host_fixture.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace zolt::test {
namespace {

namespace eh = extension_host;

class HostProcess : public ::testing::Test {
 protected:
  HostProcess() {
    env.set("ZOLT_NODE", kFakeNode).unset("ZOLT_EXTHOST_SCRIPT");
    slot.limits.connect_timeout_ms = 15000;
    slot.limits.exit_after_close_ms = 2000;
  }
  ~HostProcess() override { eh::exthost_stop_process(slot, 1000); }

  Result<eh::ExtHostStarted> start(EventRecorder& recorder, const std::string& mode = "echo") {
    eh::ExtHostSpawnRequest request;
    request.script = kFakeHost;
    request.folder = dir.path();
    request.env = environment_with({"FAKE_EXTHOST_MODE=" + mode});
    request.send_events = recorder.sender();
    return eh::exthost_spawn(slot, std::move(request));
  }

  // Waits for the message event whose parsed data has `key`.
  std::optional<Json> wait_message(EventRecorder& recorder, const std::string& key) {
    std::optional<Json> found;
    recorder.wait_for([&](const std::vector<Json>& all) {
      for (const auto& message : EventRecorder::messages_of(all)) {
        if (message.contains(key)) found = message;
      }
      return found.has_value();
    });
    return found;
  }

  TempDir dir;
  ScopedEnv env;
  eh::ExtHostSlot slot;
};

TEST_F(HostProcess, WrongAndOversizeHandshakesAreRefusedAndTheRightOneConnects) {
  EventRecorder events;
  const auto started = start(events);
  ASSERT_TRUE(started) << app_error_message(started.error());
  EXPECT_EQ(started->generation, 1u);
  EXPECT_EQ(started->node, kFakeNode);
  EXPECT_EQ(started->node_version, "v22.1.0");
  EXPECT_EQ(started->script, kFakeHost);
  // The message sent right behind the handshake (already in the handshake reader's buffer) arrives.
  const auto ready = wait_message(events, "ready");
  ASSERT_TRUE(ready);
  EXPECT_EQ((*ready)["ready"].dump(), R"({"wrongTokenClosed":true,"oversizeClosed":true})");
  EXPECT_EQ((*ready)["cwd"], std::filesystem::canonical(dir.path()).string());
  // The token never reaches the interface as an event.
  for (const auto& event : events.events()) EXPECT_EQ(event.dump().find("token"), std::string::npos);
}

// Eight connections that never send a byte, open before the host's own, used to take the handshake's
// whole time one after another; now they are read beside it and the host still starts.
TEST_F(HostProcess, EightSilentConnectionsDoNotKeepTheHostFromStarting) {
  EventRecorder events;
  const auto started = start(events, "crowded");
  ASSERT_TRUE(started) << app_error_message(started.error());
  const auto ready = wait_message(events, "ready");
  ASSERT_TRUE(ready);
  EXPECT_EQ((*ready)["ready"].dump(), R"({"silentOpen":8})");
}

TEST_F(HostProcess, MessagesAreFramedBothWaysInOrder) {
  EventRecorder events;
  const auto started = start(events);
  ASSERT_TRUE(started) << app_error_message(started.error());
  const std::string large(300000, 'x');  // larger than every read buffer on the way
  ASSERT_TRUE(eh::exthost_send(slot, started->generation, {"first", "zweite \xc3\xbc", large}));
  ASSERT_TRUE(events.wait_for([](const auto& all) { return EventRecorder::messages_of(all).size() >= 4; }));
  const auto messages = events.messages();
  EXPECT_EQ(messages[1]["echo"], "first");
  EXPECT_EQ(messages[2]["echo"], "zweite \xc3\xbc");
  EXPECT_EQ(messages[3]["echo"], large);
  // An empty list queues nothing and succeeds for the current generation only.
  EXPECT_TRUE(eh::exthost_send(slot, started->generation, {}));
  EXPECT_EQ(eh::exthost_send(slot, started->generation + 1, {}).error().kind(), ErrorKind::NotFound);
}

TEST_F(HostProcess, SendRefusalsLeaveNothingQueued) {
  slot.limits.max_message_bytes = 1000;
  slot.limits.max_queued_bytes = 5000;
  EXPECT_EQ(app_error_message(eh::exthost_send(slot, 0, {"{}"}).error()),
            "not found: the extension host is not running");
  EventRecorder events;
  const auto started = start(events, "ignore");
  ASSERT_TRUE(started) << app_error_message(started.error());
  const auto host = slot.current;
  EXPECT_EQ(app_error_message(eh::exthost_send(slot, started->generation, {"small", std::string(1001, 'a')}).error()),
            "invalid input: extension host message too large");
  // Exactly at the limit is accepted.
  ASSERT_TRUE(eh::exthost_send(slot, started->generation, {std::string(1000, 'a')}));
  // The writer drains that message; only then is the count still while the refusal is checked.
  for (int i = 0; i < 1000 && host->queued_bytes->load() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(host->queued_bytes->load(), 0u);
  // Once the bytes waiting would pass the limit the send is refused and the count is left as it was.
  host->queued_bytes->fetch_add(4500);
  const std::size_t before = host->queued_bytes->load();
  EXPECT_EQ(app_error_message(eh::exthost_send(slot, started->generation, {std::string(1000, 'b')}).error()),
            "The extension host is not reading its input. Restart it (Developer: Restart Extension Host).");
  EXPECT_EQ(host->queued_bytes->load(), before);
  host->queued_bytes->fetch_sub(4500);
}

TEST_F(HostProcess, RestartGetsTheNextGenerationAndTheOldOneIsRefused) {
  EventRecorder first;
  const auto one = start(first);
  ASSERT_TRUE(one) << app_error_message(one.error());
  EventRecorder second;
  const auto two = start(second);
  ASSERT_TRUE(two) << app_error_message(two.error());
  EXPECT_EQ(two->generation, one->generation + 1);
  EXPECT_NE(two->pid, one->pid);
  // The old host's end goes to the old start's events, not the new one's.
  ASSERT_TRUE(first.wait_exit());
  EXPECT_FALSE(second.exit_event());
  EXPECT_EQ(app_error_message(eh::exthost_send(slot, one->generation, {"late"}).error()),
            "not found: the extension host is not running");
  ASSERT_TRUE(eh::exthost_send(slot, two->generation, {"now"}));
  ASSERT_TRUE(wait_message(second, "echo"));
}

TEST_F(HostProcess, StopEmptiesTheSlotAndWritesWhatWasQueued) {
  EventRecorder events;
  const auto started = start(events);
  ASSERT_TRUE(started) << app_error_message(started.error());
  ASSERT_TRUE(eh::exthost_send(slot, started->generation, {"before stop"}));
  eh::exthost_stop_process(slot, 3000);
  EXPECT_FALSE(eh::exthost_current_generation(slot));
  ASSERT_TRUE(events.wait_exit());
  // The host got the queued message before the connection ended, and exited normally on its end.
  EXPECT_TRUE(events.wait_for([](const auto& all) {
    for (const auto& event : all) {
      if (event["event"] == "log" && event["data"] == "received: before stop") return true;
    }
    return false;
  }));
  EXPECT_EQ(events.exit_event()->dump(), R"({"event":"exit","code":0})");
  EXPECT_EQ(eh::exthost_send(slot, started->generation, {"x"}).error().kind(), ErrorKind::NotFound);
  eh::exthost_stop_process(slot, 3000);  // a second stop is harmless
}

TEST_F(HostProcess, AHostThatIgnoresTheEndIsKilled) {
  EventRecorder events;
  const auto started = start(events, "ignore");
  ASSERT_TRUE(started) << app_error_message(started.error());
  eh::exthost_stop_process(slot, 300);
  ASSERT_TRUE(events.wait_exit());
  EXPECT_EQ(events.exit_event()->dump(), R"({"event":"exit","code":null})");
}

TEST_F(HostProcess, SendsToAHostThatExitedFail) {
  EventRecorder events;
  const auto started = start(events);
  ASSERT_TRUE(started) << app_error_message(started.error());
  ASSERT_TRUE(eh::exthost_send(slot, started->generation, {"quit"}));
  ASSERT_TRUE(events.wait_exit());
  EXPECT_EQ(events.exit_event()->dump(), R"({"event":"exit","code":7})");
  // It is still the slot's host, but nothing reads its input any more.
  EXPECT_EQ(eh::exthost_current_generation(slot), started->generation);
  EXPECT_EQ(app_error_message(eh::exthost_send(slot, started->generation, {"anyone?"}).error()),
            "The extension host no longer accepts input.");
}

TEST_F(HostProcess, FailedStarts) {
  EventRecorder events;
  const auto exited = start(events, "exit");
  ASSERT_FALSE(exited);
  EXPECT_EQ(app_error_message(exited.error()), "the extension host exited at start (exit status: 3): boom");

  slot.limits.connect_timeout_ms = 1500;
  const auto silent = start(events, "silent");
  ASSERT_FALSE(silent);
  EXPECT_EQ(app_error_message(silent.error()), "the extension host did not connect in time");

  eh::ExtHostSpawnRequest missing;
  missing.script = dir / "nowhere/host.cjs";
  missing.folder = dir.path();
  missing.send_events = events.sender();
  EXPECT_EQ(app_error_message(eh::exthost_spawn(slot, std::move(missing)).error()),
            "not found: the extension host script " + dir / "nowhere/host.cjs" + " is missing");
  // Failed starts use up no generation.
  slot.limits.connect_timeout_ms = 15000;
  const auto started = start(events);
  ASSERT_TRUE(started) << app_error_message(started.error());
  EXPECT_EQ(started->generation, 1u);
}

TEST_F(HostProcess, PrintedLinesArriveInBatchesEvenBeforeTheHostConnects) {
  EventRecorder events;
  const auto started = start(events, "chatty");
  ASSERT_TRUE(started) << app_error_message(started.error());
  ASSERT_TRUE(events.wait_for([](const auto& all) {
    std::size_t logs = 0;
    for (const auto& event : all) logs += event["event"] == "log" ? 1 : 0;
    return logs >= 1000;
  }));
  std::vector<std::string> lines;
  for (const auto& event : events.events()) {
    if (event["event"] == "log") lines.push_back(event["data"]);
  }
  EXPECT_EQ(lines.front(), "line 0");
  EXPECT_EQ(lines.back(), "line 999");
  const auto batches = events.batches();
  EXPECT_GE(batches.size(), 4u);
  for (const auto& batch : batches) {
    EXPECT_TRUE(batch.is_array());
    EXPECT_LE(batch.size(), 256u);
  }
}

}  // namespace
}  // namespace zolt::test
