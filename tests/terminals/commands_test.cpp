// The terminal commands as the interface calls them: through the dispatcher, with channels.
#include "commands/commands.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "base/thread.h"
#include "core/dispatcher.h"
#include "support/command_call.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "terminals/terminal_fixture.h"

namespace zolt {
namespace {

using namespace std::chrono_literals;

// Each test gets a state, runtime, command table and recorder of its own. Commands go through
// `call`, which waits for the answer; output and exit arrive separately on `channels`, so a test
// waits for them with wait_for or wait_exit before it looks at them.
class TerminalCommands : public ::testing::Test {
 protected:
  TerminalCommands() {
    // Set before the state is registered, so no terminal of these tests starts with the default
    // delay.
    state->terminals->timings.group_kill_delay_ms = 200;
    states.manage(state);
  }
  ~TerminalCommands() override {
    // A failed assertion can end a test early, so whatever is still listed is removed here.
    // wait_idle then runs while the members that pending work may use still exist.
    for (const auto& info : call("terminal_list", Json::object()).value) call("terminal_remove", Json{{"id", info["id"]}});
    runtime.wait_idle();
  }

  // Blocks until the box is filled, so commands made this way run one after another. When no
  // answer comes, the failure is recorded and a default CallAnswer returned, which lets the test
  // go on to its own checks.
  test::CallAnswer call(const std::string& name, Json args) {
    test::AnswerBox box;
    EXPECT_TRUE(core::dispatch_command(test::make_invoke(name, std::move(args), box, channels), table, context));
    auto answer = box.wait();
    EXPECT_TRUE(answer.has_value()) << name << " never answered";
    return answer.value_or(test::CallAnswer{});
  }

  // The text that stands for a channel in a command's arguments: channel(1) gives "__CHANNEL__:1",
  // and its messages are then found under the number 1.
  static std::string channel(std::uint64_t id) { return "__CHANNEL__:" + std::to_string(id); }

  using Recorded = std::vector<std::pair<std::uint64_t, Json>>;

  // The messages of one channel.
  static std::vector<Json> messages_in(const Recorded& recorded, std::uint64_t id) {
    std::vector<Json> out;
    for (const auto& [channel_id, message] : recorded) {
      if (channel_id == id) out.push_back(message);
    }
    return out;
  }
  // Joins live and replayed text in the order it was recorded, so a needle split over two messages
  // is still found: "rea" and then "dy" give "ready".
  static std::string data_in(const Recorded& recorded, std::uint64_t id) {
    std::string out;
    for (const auto& message : messages_in(recorded, id)) {
      if (message["event"] == "data" || message["event"] == "replay") out += message["data"].get<std::string>();
    }
    return out;
  }
  std::vector<Json> messages(std::uint64_t id) const { return messages_in(channels->messages(), id); }
  std::string data_of(std::uint64_t id) const { return data_in(channels->messages(), id); }
  // The predicates run under the recorder's lock, on the list it hands them.
  bool wait_for(std::uint64_t id, const std::string& needle) {
    // Searches from the first message on, so output that came before this call counts too. To wait
    // for something new, a test must therefore pick a text that has not appeared on the channel
    // yet.
    return channels->wait_until(
        [&](const Recorded& recorded) { return data_in(recorded, id).find(needle) != std::string::npos; }, 20s);
  }
  // An exit recorded earlier satisfies this as well, so a shell that ends before the test gets
  // here is not missed.
  bool wait_exit(std::uint64_t id) {
    return channels->wait_until(
        [&](const Recorded& recorded) {
          for (const auto& message : messages_in(recorded, id)) {
            if (message["event"] == "exit") return true;
          }
          return false;
        },
        20s);
  }

  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  platform::StateStore states;
  platform::Runtime runtime{"zolt-test"};
  // Built from `states` and `runtime`, so it must stay declared below them.
  core::CommandContext context{states, runtime};
  core::CommandTable table = commands::build_command_table();
  std::shared_ptr<test::RecordingChannels> channels = std::make_shared<test::RecordingChannels>();
};

// Asks for 1 column and 0 rows to show the lower limit: both come back as 2. The answer describes
// the terminal at its start, running and without an exit code; code 3 shows up later, on the
// channel and in the list.
TEST_F(TerminalCommands, SpawnAnswersTheRecordAndStreamsOutputAndExit) {
  const auto answer = call("terminal_spawn", Json{{"shell", "/bin/sh"},
                                                  {"args", {"-c", "echo hi; exit 3"}},
                                                  {"cols", 1},
                                                  {"rows", 0},
                                                  {"onEvent", channel(1)}});
  ASSERT_TRUE(answer.ok) << answer.value.dump();
  const Json& info = answer.value;
  EXPECT_EQ(info["id"], 1);
  EXPECT_EQ(info["title"], "sh");
  EXPECT_EQ(info["program"], "/bin/sh");
  EXPECT_EQ(info["kind"], "shell");
  EXPECT_EQ(info["cols"], 2);
  EXPECT_EQ(info["rows"], 2);
  EXPECT_EQ(info["running"], true);
  // `hook` and `exitCode` are present with null, while `launchOutcome` must not appear as a key.
  EXPECT_TRUE(info["hook"].is_null());
  EXPECT_TRUE(info["exitCode"].is_null());
  EXPECT_FALSE(info.contains("launchOutcome"));
  std::vector<std::string> keys;
  for (const auto& [key, value] : info.items()) keys.push_back(key);
  // Compares the order as well as the names. The expected order is not alphabetical, so it relies
  // on Json keeping keys as they were inserted, and a new field has to be added here at its place.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "title", "program", "args", "cwd", "kind", "agentId", "pid",
                                            "startedMs", "running", "exitCode", "endedMs", "cols", "rows", "profileId",
                                            "conversationId", "worktreeId", "lastInputMs", "lastOutputMs",
                                            "lastOwnOutputMs", "hook"}));
  // Once the exit is recorded, the checks below can read the channel without waiting again.
  ASSERT_TRUE(wait_exit(1));
  EXPECT_NE(data_of(1).find("hi"), std::string::npos);
  // `exit` has to be the last message; output recorded after it would fail here.
  EXPECT_EQ(messages(1).back(), (Json{{"event", "exit"}, {"code", 3}}));
  const auto list = call("terminal_list", Json::object()).value;
  // A terminal that has ended stays listed until it is removed, now with its exit code.
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["running"], false);
  EXPECT_EQ(list[0]["exitCode"], 3);
}

TEST_F(TerminalCommands, TheInputThreadRunsAtTheProgramsPriority) {
  ASSERT_TRUE(call("terminal_spawn", Json{{"shell", "/bin/sh"},
                                          {"args", {"-c", "echo up; sleep 30"}},
                                          {"cols", 80},
                                          {"rows", 24},
                                          {"onEvent", channel(1)}})
                  .ok);
  // The output shows that the terminal is up before its thread is looked for, and the sleep keeps
  // it running meanwhile.
  ASSERT_TRUE(wait_for(1, "up"));
  // The terminal's own input goes out at the program's priority, flood or not (the output threads'
  // priority follows their output: output_priority_test.cpp).
  EXPECT_EQ(terminals::test::nice_of_threads("zolt-term-write"), std::vector<int>{base::current_thread_nice()});
  call("terminal_kill", Json{{"id", 1}});
  ASSERT_TRUE(wait_exit(1));
}

// Tries each limit on both sides: 257 arguments fail and 256 pass, and likewise 32769 and 32768
// bytes, and 513 and 512 variables. Two cases break two limits at once, which fixes the order of
// the checks: the folder, then the arguments, then the environment.
TEST_F(TerminalCommands, SpawnChecksItsLimitsInOrderWithExactMessages) {
  test::TempDir dir;
  dir.write("root/file", "");
  dir.write("other/file", "");
  std::vector<std::string> too_many(257, "x");
  std::vector<std::string> enough(256, "x");
  // The first two entries make a command that ends at once; the other 254 are just handed to it as
  // parameters, so the shell can really start with 256 arguments.
  enough[0] = "-c";
  enough[1] = "exit 0";
  Json env_513 = Json::object(), env_512 = Json::object();
  for (int i = 0; i < 513; ++i) env_513[fmt::format("V{}", i)] = "1";
  for (int i = 0; i < 512; ++i) env_512[fmt::format("V{}", i)] = "1";
  // With these two the object holds 514 entries, over the limit of 512, so its case passes only if
  // invalid names are left out of the count.
  env_512[""] = "dropped";
  env_512["A=B"] = "dropped";
  struct Case {
    std::string name;
    Json extra;
    bool in_workspace;
    // An empty `kind` marks a case that must succeed.
    std::string kind, message;
  };
  const std::vector<Case> cases = {
      {"257 arguments", Json{{"args", too_many}}, false, "InvalidInput",
       "invalid input: too many or too long terminal arguments"},
      {"one argument of 32769 bytes", Json{{"args", {"-c", "exit 0", std::string(32'769, 'a')}}}, false,
       "InvalidInput", "invalid input: too many or too long terminal arguments"},
      {"513 environment entries", Json{{"args", {"-c", "exit 0"}}, {"env", env_513}}, false, "InvalidInput",
       "invalid input: too many environment variables"},
      {"a folder outside the workspace comes first", Json{{"args", too_many}, {"cwd", dir / "other"}}, true,
       "OutsideWorkspace", "path is outside the open workspace: " + dir / "other"},
      {"too many arguments come before the environment", Json{{"args", too_many}, {"env", env_513}}, false,
       "InvalidInput", "invalid input: too many or too long terminal arguments"},
      {"256 arguments", Json{{"args", enough}}, false, "", ""},
      {"one argument of 32768 bytes", Json{{"args", {"-c", "exit 0", std::string(32'768, 'a')}}}, false, "", ""},
      {"512 valid entries and two invalid ones", Json{{"args", {"-c", "exit 0"}}, {"env", env_512}}, false, "", ""},
  };
  for (const auto& c : cases) {
    {
      // The lock's scope ends before the calls below, so a command that takes workspace_lock on
      // another thread does not wait for this one.
      std::unique_lock lock(state->workspace_lock);
      if (c.in_workspace) {
        state->workspace = std::vector<std::string>{dir / "root"};
      } else {
        // Cleared again for each case without a workspace, so that none is carried over from the
        // case before.
        state->workspace.reset();
      }
    }
    // The two counts show that a refused spawn leaves no record and an accepted one adds exactly
    // one. That works although the shells exit at once, because ended terminals stay listed.
    const auto before = call("terminal_list", Json::object()).value.size();
    Json args{{"shell", "/bin/sh"}, {"cols", 80}, {"rows", 24}, {"onEvent", channel(9)}};
    // Adds the case's own arguments to the common ones.
    args.update(c.extra);
    const auto answer = call("terminal_spawn", args);
    const auto after = call("terminal_list", Json::object()).value.size();
    if (c.kind.empty()) {
      EXPECT_TRUE(answer.ok) << c.name << ": " << answer.value.dump().substr(0, 200);
      EXPECT_EQ(after, before + 1) << c.name;
    } else {
      EXPECT_FALSE(answer.ok) << c.name;
      EXPECT_EQ(answer.value["kind"], c.kind) << c.name;
      EXPECT_EQ(answer.value["message"], c.message) << c.name;
      EXPECT_EQ(after, before) << c.name;
    }
  }
}

// The program never reads, so the terminal cannot pass on 200,000 bytes of input. Listing and
// killing must be answered all the same, and after the kill each of the 301 writes must have its
// answer too, whether it succeeded or not.
TEST_F(TerminalCommands, WritesToAProgramThatNeverReadsLeaveEveryOtherCommandAnswered) {
  const auto spawned = call("terminal_spawn", Json{{"shell", "/bin/sh"},
                                                   {"args", {"-c", "stty raw -echo; echo ready; exec sleep 1000"}},
                                                   {"cols", 80},
                                                   {"rows", 24},
                                                   {"onEvent", channel(1)}});
  ASSERT_TRUE(spawned.ok) << spawned.value.dump();
  const Json id = spawned.value["id"];
  // `ready` is printed after stty, so the writes start with raw mode on and echo off, and the
  // pasted bytes do not come back as output.
  ASSERT_TRUE(wait_for(1, "ready"));
  // As the interface sends them: a large paste, then keystrokes, none waiting for the one before. More
  // calls than the runtime has workers, so a write that held its worker would starve everything.
  std::vector<std::unique_ptr<test::AnswerBox>> writes;
  // Unlike `call`, does not wait for the answer. Each box is allocated separately because the
  // pending call refers to it, and its address must not change while the vector grows.
  const auto send = [&](std::string data) {
    writes.push_back(std::make_unique<test::AnswerBox>());
    EXPECT_TRUE(core::dispatch_command(
        test::make_invoke("terminal_write", Json{{"id", id}, {"data", std::move(data)}}, *writes.back(), channels),
        table, context));
  };
  send(std::string(200'000, 'p'));
  for (int i = 0; i < 300; ++i) send("k");
  EXPECT_TRUE(call("terminal_list", Json::object()).ok);
  // Sent before the first box is awaited, so a write still pending at this point has to be
  // answered although its input was never read.
  EXPECT_TRUE(call("terminal_kill", Json{{"id", id}}).ok);
  for (auto& box : writes) {
    const auto answer = box->wait();
    ASSERT_TRUE(answer.has_value()) << "a write was never answered";
    // Writes that come after the kill find the terminal no longer taking input; none waits.
    if (!answer->ok) {
      EXPECT_EQ(answer->value["message"], fmt::format("terminal: terminal {} is not running", id.get<int>()));
    }
  }
  ASSERT_TRUE(wait_exit(1));
}

// No terminal 7 exists. The commands differ in how they say so: write and resize answer that it is
// not running, those from kill to screen that there is no such session, and remove succeeds with
// null.
TEST_F(TerminalCommands, ArgumentAndLookUpErrorsHaveTheirTexts) {
  const auto missing = call("terminal_spawn", Json{{"rows", 24}, {"onEvent", channel(1)}});
  EXPECT_FALSE(missing.ok);
  // An argument error is a plain string, unlike the errors of the commands themselves below, which
  // are objects with `kind` and `message`.
  EXPECT_EQ(missing.value,
            "invalid args `cols` for command `terminal_spawn`: command terminal_spawn missing required key cols");
  const auto bad_env = call("terminal_spawn", Json{{"cols", 80}, {"rows", 24}, {"env", {{"A", 3}}}, {"onEvent", channel(1)}});
  EXPECT_FALSE(bad_env.ok);
  // Neither refused spawn has left a terminal behind.
  EXPECT_TRUE(call("terminal_list", Json::object()).value.empty());

  const Json not_running{{"kind", "Terminal"}, {"message", "terminal: terminal 7 is not running"}};
  const Json no_session{{"kind", "Terminal"}, {"message", "terminal: no terminal session 7"}};
  EXPECT_EQ(call("terminal_write", Json{{"id", 7}, {"data", "x"}}).value, not_running);
  EXPECT_EQ(call("terminal_resize", Json{{"id", 7}, {"cols", 80}, {"rows", 24}}).value, not_running);
  EXPECT_EQ(call("terminal_kill", Json{{"id", 7}}).value, no_session);
  EXPECT_EQ(call("terminal_attach", Json{{"id", 7}, {"onEvent", channel(2)}}).value, no_session);
  EXPECT_EQ(call("terminal_detach", Json{{"id", 7}}).value, no_session);
  EXPECT_EQ(call("terminal_snapshot", Json{{"id", 7}}).value, no_session);
  EXPECT_EQ(call("terminal_screen", Json{{"id", 7}}).value, no_session);
  const auto removed = call("terminal_remove", Json{{"id", 7}});
  EXPECT_TRUE(removed.ok);
  EXPECT_TRUE(removed.value.is_null());
}

// Follows one terminal through three channels: 1 from the spawn, 2 attached while it runs and 3
// attached after its end. The shell prints a bare newline, which the terminal turns into "\r\n",
// so that is what the replays and the snapshot hold.
TEST_F(TerminalCommands, AttachReplaysAndTheScreenShowsTheRows) {
  const auto spawned = call("terminal_spawn", Json{{"shell", "/bin/sh"},
                                                   {"args", {"-c", "printf 'abc\\n  x'; sleep 30"}},
                                                   {"cols", 20},
                                                   {"rows", 3},
                                                   {"onEvent", channel(1)}});
  ASSERT_TRUE(spawned.ok);
  const int id = spawned.value["id"];
  ASSERT_TRUE(wait_for(1, "  x"));
  const auto attached = call("terminal_attach", Json{{"id", id}, {"onEvent", channel(2)}});
  ASSERT_TRUE(attached.ok);
  // The history travels on the channel as a `replay` message, so the field in the answer is empty.
  EXPECT_EQ(attached.value["replay"], "");
  EXPECT_EQ(attached.value["meta"]["id"], id);
  // Read without waiting: the replay must be recorded by the time attach is answered.
  ASSERT_EQ(messages(2).size(), 1u);
  EXPECT_EQ(messages(2)[0], (Json{{"event", "replay"}, {"data", "abc\r\n  x"}}));
  EXPECT_EQ(call("terminal_snapshot", Json{{"id", id}}).value, "abc\r\n  x");
  // One string for each of the three rows, without trailing blanks; a row never written to is an
  // empty string.
  EXPECT_EQ(call("terminal_screen", Json{{"id", id}}).value, (Json{"abc", "  x", ""}));
  EXPECT_TRUE(call("terminal_write", Json{{"id", id}, {"data", ""}}).ok);
  // The empty write above is the only one this terminal got, so it alone has to set the time of
  // the last input.
  EXPECT_FALSE(call("terminal_list", Json::object()).value[0]["lastInputMs"].is_null());
  // Resizing has the same lower limit as spawning: 0 by 1 becomes 2 by 2.
  EXPECT_TRUE(call("terminal_resize", Json{{"id", id}, {"cols", 0}, {"rows", 1}}).ok);
  const auto listed = call("terminal_list", Json::object()).value[0];
  EXPECT_EQ(listed["cols"], 2);
  EXPECT_EQ(listed["rows"], 2);
  EXPECT_TRUE(call("terminal_kill", Json{{"id", id}}).ok);
  // Waits on channel 2, the one attached last, as the exit is expected there.
  ASSERT_TRUE(wait_exit(2));
  // A replay limit below a screen's worth is raised to one: the short history still comes whole.
  ASSERT_TRUE(call("terminal_attach", Json{{"id", id}, {"onEvent", channel(3)}, {"replayLimit", 1}}).ok);
  // The history is still replayed after the program has ended, until the terminal is removed.
  EXPECT_EQ(messages(3)[0], (Json{{"event", "replay"}, {"data", "abc\r\n  x"}}));
  EXPECT_TRUE(call("terminal_remove", Json{{"id", id}}).ok);
  EXPECT_TRUE(call("terminal_list", Json::object()).value.empty());
}

// One row of a `terminal_screens` entry with each run's style written out in place of its index.
Json styled_row(const Json& screen, std::size_t row) {
  Json runs = Json::array();
  // A run is a pair of text and index: ["red", 1] with {"fg": 1} at styles[1] becomes ["red",
  // {"fg": 1}]. The tests thus do not depend on the order of the style table.
  for (const auto& run : screen.at("rows").at(row))
    runs.push_back(Json::array({run[0], screen.at("styles").at(run[1].get<std::size_t>())}));
  return runs;
}

// The shell stops in `read line`, so the screen stays still between the first two asks; the
// newline written later lets it print `more`. With echo off that newline does not move the cursor,
// so `more` lands on row 0 right behind `plain`.
TEST_F(TerminalCommands, ScreensAnswerStyledRowsThenUnchangedUntilTheScreenChanges) {
  const auto spawned = call(
      "terminal_spawn",
      Json{{"shell", "/bin/sh"},
           {"args",
            {"-c", "stty -echo; printf '\\033[31mred\\033[0m plain'; read line; printf '\\033[1mmore'; exec sleep 30"}},
           {"cols", 20},
           {"rows", 3},
           {"onEvent", channel(1)}});
  ASSERT_TRUE(spawned.ok) << spawned.value.dump();
  const int id = spawned.value["id"];
  ASSERT_TRUE(wait_for(1, "plain"));
  // Asks for a running terminal without a version and for an unknown one with a version. The
  // unknown id does not fail the call; it gets an entry of its own marked `gone`.
  const auto first = call("terminal_screens", Json{{"screens", {{{"id", id}}, {{"id", 999}, {"version", 4}}}}});
  ASSERT_TRUE(first.ok) << first.value.dump();
  ASSERT_EQ(first.value["screens"].size(), 2u) << first.value.dump();
  const Json& screen = first.value["screens"][0];
  std::vector<std::string> keys;
  for (const auto& [key, value] : screen.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "version", "cols", "rows", "styles", "cursor"}));
  EXPECT_EQ(screen["id"], id);
  EXPECT_EQ(screen["cols"], 20);
  ASSERT_EQ(screen["rows"].size(), 3u);
  // The escape code 31 sets the foreground to colour 1, and code 0 resets it, which leaves the
  // second run with an empty style.
  EXPECT_EQ(styled_row(screen, 0),
            Json::array({Json::array({"red", {{"fg", 1}}}), Json::array({" plain", Json::object()})}));
  EXPECT_EQ(screen["rows"][1], Json::array());
  // Rows and columns count from 0: "red" and " plain" fill columns 0 to 8, so the cursor stands at
  // 9.
  EXPECT_EQ(screen["cursor"], (Json{{"row", 0}, {"col", 9}, {"visible", true}}));
  EXPECT_EQ(first.value["screens"][1], (Json{{"id", 999}, {"gone", true}}));

  const Json version = screen["version"];
  const auto again = call("terminal_screens", Json{{"screens", {{{"id", id}, {"version", version}}}}});
  // With the version just received, the answer is a short marker without rows or styles.
  EXPECT_EQ(again.value, (Json{{"screens", {{{"id", id}, {"version", version}, {"unchanged", true}}}}}));

  ASSERT_TRUE(call("terminal_write", Json{{"id", id}, {"data", "\n"}}).ok);
  ASSERT_TRUE(wait_for(1, "more"));
  // Still passes the old version, which no longer matches, so the full screen comes again.
  const auto changed = call("terminal_screens", Json{{"screens", {{{"id", id}, {"version", version}}}}});
  ASSERT_TRUE(changed.ok) << changed.value.dump();
  const Json& now = changed.value["screens"][0];
  // Versions must grow, not merely differ.
  EXPECT_GT(now["version"].get<std::uint64_t>(), version.get<std::uint64_t>());
  EXPECT_EQ(styled_row(now, 0), Json::array({Json::array({"red", {{"fg", 1}}}), Json::array({" plain", Json::object()}),
                                             Json::array({"more", {{"bold", true}}})}));

  ASSERT_TRUE(call("terminal_remove", Json{{"id", id}}).ok);
  // Even a version that was current is answered with `gone` once the terminal is removed.
  EXPECT_EQ(call("terminal_screens", Json{{"screens", {{{"id", id}, {"version", now["version"]}}}}}).value,
            (Json{{"screens", {{{"id", id}, {"gone", true}}}}}));
}

// The ids 1000 to 1063 make 64 asks, the most allowed, and 1064 makes the 65th. None of them
// exists, so the limit is tested without starting a terminal.
TEST_F(TerminalCommands, ScreensRefuseMoreThanSixtyFourAndMalformedAsks) {
  Json asks = Json::array();
  for (int id = 1000; id < 1064; ++id) asks.push_back(Json{{"id", id}});
  const auto most = call("terminal_screens", Json{{"screens", asks}});
  ASSERT_TRUE(most.ok) << most.value.dump();
  ASSERT_EQ(most.value["screens"].size(), 64u);
  // The last answer belongs to the last ask, which shows that the answers keep the order of the
  // asks.
  EXPECT_EQ(most.value["screens"][63], (Json{{"id", 1063}, {"gone", true}}));

  asks.push_back(Json{{"id", 1064}});
  const auto too_many = call("terminal_screens", Json{{"screens", asks}});
  EXPECT_FALSE(too_many.ok);
  EXPECT_EQ(too_many.value,
            (Json{{"kind", "InvalidInput"},
                  {"message", "invalid input: at most 64 terminal screens can be read at once, not 65"}}));

  struct Case {
    Json args;
    std::string answer;
  };
  const std::string prefix = "invalid args `screens` for command `terminal_screens`: ";
  // From the outside in: the key is missing, the list is no list, an entry is no map, an entry has
  // no id, and a version is negative.
  const std::vector<Case> cases = {
      {Json::object(), prefix + "command terminal_screens missing required key screens"},
      {Json{{"screens", 3}}, prefix + "invalid type: integer `3`, expected a sequence"},
      {Json{{"screens", {7}}}, prefix + "invalid type: integer `7`, expected a map"},
      {Json{{"screens", {{{"version", 1}}}}}, prefix + "missing field `id`"},
      {Json{{"screens", {{{"id", 1}, {"version", -1}}}}}, prefix + "invalid value: integer `-1`, expected u64"},
  };
  for (const auto& c : cases) {
    const auto answer = call("terminal_screens", c.args);
    EXPECT_FALSE(answer.ok) << c.args.dump();
    EXPECT_EQ(answer.value, c.answer) << c.args.dump();
  }
  // Asking for no screens is valid and answers an empty list.
  EXPECT_EQ(call("terminal_screens", Json{{"screens", Json::array()}}).value, (Json{{"screens", Json::array()}}));
}

// Channel 5 observes and channel 6 attaches in the ordinary way. Attaching must not take the
// output from 5, and detaching must stop 6 but leave 5 connected.
TEST_F(TerminalCommands, AnObserverIsNeitherReplacedNorDetached) {
  const auto spawned = call("terminal_spawn", Json{{"shell", "cat"}, {"args", Json::array()}, {"cols", 80},
                                                   {"rows", 24}, {"observe", true}, {"onEvent", channel(5)}});
  ASSERT_TRUE(spawned.ok);
  const int id = spawned.value["id"];
  EXPECT_EQ(spawned.value["title"], "cat");
  EXPECT_TRUE(call("terminal_write", Json{{"id", id}, {"data", "one\n"}}).ok);
  // The terminal echoes the typed line and cat prints it again, so the text appears twice once it
  // has gone through the program and back.
  ASSERT_TRUE(wait_for(5, "one\r\none"));
  EXPECT_TRUE(call("terminal_attach", Json{{"id", id}, {"onEvent", channel(6)}}).ok);
  EXPECT_TRUE(call("terminal_detach", Json{{"id", id}}).ok);
  EXPECT_TRUE(call("terminal_write", Json{{"id", id}, {"data", "two\n"}}).ok);
  ASSERT_TRUE(wait_for(5, "two\r\ntwo"));
  for (const auto& message : messages(5)) EXPECT_NE(message["event"], "replay");
  // Channel 5 already holds both copies of `two` here, so the check on 6 does not run ahead of the
  // output.
  EXPECT_EQ(data_of(6).find("two"), std::string::npos);
}

TEST_F(TerminalCommands, ShellsDefaultShellAndReadableVariables) {
  // Puts the variables back when the test ends, even after a failed assertion, so later tests in
  // this process do not see them.
  test::ScopedEnv env;
  env.set("SHELL", "/bin/sh");
  // The answer is a pair: the program and its list of arguments, empty here.
  EXPECT_EQ(call("terminal_default_shell", Json::object()).value, (Json{"/bin/sh", Json::array()}));
  const Json shells = call("terminal_shells", Json::object()).value;
  ASSERT_TRUE(shells.is_array());
  EXPECT_NE(std::find(shells.begin(), shells.end(), Json("sh")), shells.end());
  EXPECT_EQ(shells.back(), "sh");

  env.set("HOME", "/home/tester");
  env.set("GITHUB_TOKEN", "secret");
  // env_var has three outcomes, tried below: the value, null for a name that has none, and an
  // InvalidInput error for a variable the interface may not read.
  EXPECT_EQ(call("env_var", Json{{"name", "HOME"}}).value, "/home/tester");
  env.unset("XDG_PUBLICSHARE_DIR");
  EXPECT_TRUE(call("env_var", Json{{"name", "XDG_PUBLICSHARE_DIR"}}).value.is_null());
  // Starting with LC_ is not enough to make this name readable.
  env.set("LC_SECRET_TOKEN", "secret");
  EXPECT_EQ(call("env_var", Json{{"name", "LC_SECRET_TOKEN"}}).value["kind"], "InvalidInput");
  // An empty name, or one with "=" in it, cannot name a variable, and answers null rather than an
  // error.
  EXPECT_TRUE(call("env_var", Json{{"name", ""}}).value.is_null());
  EXPECT_TRUE(call("env_var", Json{{"name", "A=B"}}).value.is_null());
  const auto refused = call("env_var", Json{{"name", "GITHUB_TOKEN"}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value["kind"], "InvalidInput");
  EXPECT_EQ(refused.value["message"],
            "invalid input: the environment variable GITHUB_TOKEN is not one the interface may read");
}

// Builds its own state in a fresh folder instead of using the fixture, so no earlier rows are in
// the way and the count of two stands for the spawn and the kill alone.
TEST(TerminalAudit, SpawnAndKillWriteTheirRowsButAFailedSpawnWritesNone) {
  zolt::test::TempDir dir;
  auto state = commands::build_headless_state(dir.path()).value();
  state->terminals->timings.group_kill_delay_ms = 200;
  platform::StateStore states;
  states.manage(state);
  platform::Runtime runtime{"zolt-test"};
  core::CommandContext context{states, runtime};
  const core::CommandTable table = commands::build_command_table();
  auto channels = std::make_shared<test::RecordingChannels>();
  const auto call = [&](const std::string& name, Json args) {
    test::AnswerBox box;
    core::dispatch_command(test::make_invoke(name, std::move(args), box, channels), table, context);
    return box.wait().value_or(test::CallAnswer{});
  };
  // This shell does not exist; a row for the attempt would make the count below three.
  EXPECT_FALSE(call("terminal_spawn", Json{{"shell", "/no/such/shell"}, {"cols", 80}, {"rows", 24},
                                           {"onEvent", "__CHANNEL__:1"}})
                   .ok);
  const auto spawned = call("terminal_spawn", Json{{"shell", "/bin/sh"}, {"args", {"-c", "sleep 30"}}, {"cols", 80},
                                                   {"rows", 24}, {"onEvent", "__CHANNEL__:1"}});
  ASSERT_TRUE(spawned.ok);
  ASSERT_TRUE(call("terminal_kill", Json{{"id", spawned.value["id"]}}).ok);
  const Json rows = call("audit_list", Json::object()).value;
  ASSERT_EQ(rows.size(), 2u) << rows.dump();
  // The newest row comes first: the kill is at 0 and the earlier spawn at 1.
  EXPECT_EQ(rows[1]["action"], "terminal.spawn");
  EXPECT_EQ(rows[1]["actor"], "user");
  // A spawn has the terminal's folder as its target, a kill the terminal's title; both carry the
  // program as detail.
  EXPECT_EQ(rows[1]["target"], spawned.value["cwd"]);
  EXPECT_EQ(rows[1]["detail"], "/bin/sh");
  EXPECT_EQ(rows[0]["action"], "terminal.kill");
  EXPECT_EQ(rows[0]["target"], "sh");
  EXPECT_EQ(rows[0]["detail"], "/bin/sh");
  // There is no fixture destructor here, so the test removes its terminal and waits for the
  // runtime itself.
  ASSERT_TRUE(call("terminal_remove", Json{{"id", spawned.value["id"]}}).ok);
  runtime.wait_idle();
}

// Asks for /tmp but expects the folder named by HOME, because the fixture's state has no workspace
// set.
TEST_F(TerminalCommands, WithoutAWorkspaceTheFolderArgumentIsIgnored) {
  test::ScopedEnv env;
  // Unset so that HOME is the one home variable left to choose the folder.
  env.unset("USERPROFILE");
  env.set("HOME", "/");
  const auto spawned = call("terminal_spawn", Json{{"shell", "/bin/sh"}, {"args", {"-c", "pwd"}}, {"cwd", "/tmp"},
                                                   {"cols", 80}, {"rows", 24}, {"onEvent", channel(3)}});
  ASSERT_TRUE(spawned.ok);
  EXPECT_EQ(spawned.value["cwd"], "/");
  ASSERT_TRUE(wait_exit(3));
  // The shell's own pwd confirms that the process really started there, not just that the record
  // says so. The exact comparison needs the complete output, hence the wait for the exit.
  EXPECT_EQ(data_of(3), "/\r\n");
}

}  // namespace
}  // namespace zolt
