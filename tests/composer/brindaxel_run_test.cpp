// BRINDAXEL runs end to end: a fake agent in a real pseudo-terminal gets the work prompt through the
// composer, works (busy screen), goes quiet; a real shell command verifies; corrections go to the front
// of the pane's queue and are typed; the run ends passed, failed or cancelled.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/time.h"
#include "composer/brindaxel_rounds.h"
#include "composer/brindaxel_runs.h"
#include "composer/driver.h"
#include "core/folder_trust.h"
#include "store/database.h"
#include "support/command_harness.h"
#include "support/eventually.h"
#include "support/process_watch.h"
#include "support/temp_dir.h"
#include "terminals/control.h"
#include "terminals/spawn.h"

namespace zolt::composer {
namespace {

using namespace std::chrono_literals;

std::string agent_program() { return std::string(ZOLT_SOURCE_DIR) + "/tests/fixtures/agents/pty-bin/claude"; }

// A file that does not exist yet reads as empty text, so received() can be polled before the agent
// has logged anything.
std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The messages the fake agent received, one JSON line each.
std::vector<std::string> received(const std::string& log) {
  std::vector<std::string> texts;
  std::istringstream lines(read_file(log));
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) texts.push_back(Json::parse(line)["text"].get<std::string>());
  }
  return texts;
}

// Uses a timeout of 10 s, the shortest that brindaxel_start accepts. Tests that need another
// timeout use cfg below.
Json config(const std::string& command, std::uint32_t rounds) {
  return Json{{"command", command}, {"maxRounds", rounds}, {"timeoutSecs", 10}, {"focus", "general"}};
}

Json start_args(std::string target, Json cfg, std::string text = "task") {
  return Json{{"target", std::move(target)}, {"text", std::move(text)}, {"config", std::move(cfg)}};
}

Json cfg(std::string command, std::uint32_t rounds = 1, std::uint64_t timeout = 60) {
  return Json{{"command", std::move(command)}, {"maxRounds", rounds}, {"timeoutSecs", timeout}, {"focus", "general"}};
}

class BrindaxelRunTest : public ::testing::Test {
 protected:
  BrindaxelRunTest() {
    // brindaxel_start refuses a folder that is not trusted, so the agent's folder is trusted from
    // the outset. A test about refusal overwrites this decision.
    trust(work.path(), true);
    // The idle rule's times, shortened so that each round takes a second rather than several.
    brindo_runs_of(*h.state)->timings = BrindoTimings{300, 600, 3000, 100, 300};
  }
  ~BrindaxelRunTest() override {
    std::vector<std::uint32_t> ids;
    // Terminals are removed in the destructor's body, while h and the temporary folders still
    // exist: members are destroyed only after the body has run.
    for (const auto& info : terminals::terminal_infos(*h.state->terminals)) ids.push_back(info.id);
    for (const auto id : ids) (void)terminals::terminal_remove(h.state->terminals, id, nullptr);
  }

  // Calling this again for the same folder replaces the earlier decision, which lets a test go
  // from refused to allowed. The row is stored under trust_key(folder), not under the raw path.
  // The function returns void because ASSERT_* requires it, and a failed assertion leaves only
  // this function, not the test.
  void trust(const std::string& folder, bool trusted) {
    auto conn = h.state->db->lock();
    auto insert = conn->prepare(
        "INSERT INTO workspace_trust (path, trusted, updated_ms) VALUES (?1, ?2, 1) "
        "ON CONFLICT(path) DO UPDATE SET trusted = excluded.trusted");
    ASSERT_TRUE(insert.has_value());
    ASSERT_TRUE(insert->bind_all(trust_key(folder), std::int64_t{trusted ? 1 : 0}).has_value());
    ASSERT_TRUE(insert->run().has_value());
  }

  // The fake agent in a terminal of the application, bound to the pane.
  std::uint32_t start_agent(const std::string& target, std::vector<terminals::EnvChange> env = {}) {
    // input_log is what received() reads back. The busy time makes the agent show work after a
    // message before it goes quiet, which is the pattern the idle test waits for.
    env.emplace_back("FAKE_AGENT_INPUT_LOG", input_log);
    env.emplace_back("FAKE_AGENT_BUSY_SECONDS", "1");
    terminals::TerminalSpawnRequest request;
    request.program = agent_program();
    request.cwd = work.path();
    request.title = "Claude Code";
    request.env = std::move(env);
    request.agent = true;
    request.agent_id = "claude";
    request.cols = 100;
    request.rows = 30;
    auto info = terminals::spawn_terminal(
        h.state->terminals, [this] { return h.state->take_session_id(); }, std::move(request), std::nullopt,
        std::nullopt);
    EXPECT_TRUE(info.has_value()) << (info ? "" : app_error_message(info.error()));
    // ASSERT_* cannot be used in a function that returns a value, so a failed spawn is recorded
    // above and the id falls back to 0; info is not dereferenced when it holds an error.
    const std::uint32_t id = info ? info->id : 0;
    // Until the pane is bound to the session, brindaxel_start answers that there is no running
    // agent in this pane.
    h.ok("composer_bind", {{"target", target}, {"sessionId", id}});
    return id;
  }

  Json run_state(const std::string& target) { return h.ok("brindaxel_state", {{"target", target}}); }

  // Runs driver passes, as the driver thread would every 300 ms, until `done` holds for the run.
  template <typename Done>
  Json drive_until(const std::string& target, Done done, std::chrono::seconds limit = 60s) {
    // The state is read before the first pass, so a condition that already holds costs no pass.
    // When the limit runs out the last state is printed with the failure and still returned, so
    // the caller's own checks run on it too.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    Json state = run_state(target);
    while (!done(state) && std::chrono::steady_clock::now() < deadline) {
      pass();
      std::this_thread::sleep_for(100ms);
      state = run_state(target);
    }
    EXPECT_TRUE(done(state)) << state.dump(2);
    return state;
  }

  // One driver pass: deliveries, then the BRINDAXEL step.
  void pass() {
    // 300 ms of quiet from user and agent is enough for a delivery here, which keeps the tests
    // short. The step comes after the delivery so that it can see in the same pass that a message
    // has been typed.
    DriverTimings timings;
    timings.user_quiet_ms = 300;
    timings.agent_quiet_ms = 300;
    composer_driver_pass(*h.state, timings);
    brindaxel_step(*h.state);
  }

  // A pane without a run answers null, which must not be indexed by key, hence the test for an
  // object first. Conditions written out in the tests need the same care wherever no run may
  // exist.
  static bool phase_is(const Json& state, const char* phase) { return state.is_object() && state["phase"] == phase; }

  test::CommandHarness h;
  test::TempDir work;
  test::TempDir logs;
  // Members are initialised in the order they are declared, so logs has to stay above this line.
  std::string input_log = logs / "input.jsonl";
};

// A command that fails twice with coloured output, then passes, counting its runs in a file.
const std::string kFlakyCheck =
    "n=$(cat count 2>/dev/null || echo 0); n=$((n+1)); echo $n > count; "
    "if [ $n -eq 1 ]; then sleep 1; fi; "
    "if [ $n -lt 3 ]; then printf '\\033[1;31mFAIL\\033[0m run %s\\n' $n; exit 1; fi; echo all good";

// The counter goes 1, 2, 3 and the check fails below 3, which makes three verifications and two
// corrections out of the three allowed. The first check also sleeps for a second, which leaves
// time to see the verifying phase and queue a message before its result is in.
TEST_F(BrindaxelRunTest, FailsTwiceThenPassesWithCorrectionsTypedFirst) {
  start_agent("pane-a");
  const Json started =
      h.ok("brindaxel_start", {{"target", "pane-a"}, {"text", "make the check pass"}, {"config", config(kFlakyCheck, 3)}});
  EXPECT_EQ(started["phase"], "working");
  EXPECT_EQ(started["round"], 0);
  EXPECT_TRUE(started["awaiting"].is_number());
  // The audit row holds the action, the terminal's title and the whole command.
  EXPECT_EQ(h.audit_rows().back(), "brindaxel.start|Claude Code|" + kFlakyCheck);

  // While the first verification runs, the user queues a message of their own and holds the queue:
  // the correction goes in front of it.
  drive_until("pane-a", [](const Json& s) { return phase_is(s, "verifying"); });
  // With the queue paused, neither the user's message nor the correction can be typed, so their
  // order can be read while both are still pending.
  h.ok("composer_pause", {{"target", "pane-a"}, {"paused", true}});
  h.ok("composer_queue", {{"target", "pane-a"}, {"text", "also update the changelog"}, {"interrupt", false}});
  const Json corrected = drive_until("pane-a", [](const Json& s) { return s["round"] == 1; });
  const Json pending = h.ok("pane_states", {{"targets", {"pane-a"}}})[0]["composer"]["pending"];
  ASSERT_EQ(pending.size(), 2u);
  // The correction was queued after the user's message yet stands before it. It is recognised by
  // the id that the run now awaits.
  EXPECT_EQ(pending[0]["id"], corrected["awaiting"]);
  EXPECT_EQ(pending[1]["text"], "also update the changelog");
  h.ok("composer_pause", {{"target", "pane-a"}, {"paused", false}});

  const Json done = drive_until("pane-a", [](const Json& s) { return !s.is_null() && s["endedMs"].is_number(); });
  EXPECT_EQ(done["phase"], "passed") << done.dump(2);
  EXPECT_EQ(done["round"], 2);
  EXPECT_TRUE(done["note"].is_null());
  ASSERT_EQ(done["verifications"].size(), 3u);
  EXPECT_EQ(done["verifications"][0]["exitCode"], 1);
  EXPECT_EQ(done["verifications"][1]["exitCode"], 1);
  EXPECT_TRUE(done["verifications"][2]["passed"].get<bool>());
  EXPECT_EQ(done["verifications"][2]["output"], "all good\n");
  // The run verified in the agent's folder (no workspace is open).
  EXPECT_EQ(read_file(work / "count"), "3\n");

  const auto texts = received(input_log);
  // The work prompt, the first correction, the user's own message and the second correction, in
  // the order they were typed.
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_TRUE(texts[0].starts_with("[BRINDAXEL] Work on the task below")) << texts[0];
  EXPECT_TRUE(texts[0].ends_with("Task:\nmake the check pass"));
  EXPECT_TRUE(texts[1].starts_with("[BRINDAXEL] Verification failed (correction round 1 of 3): `")) << texts[1];
  // The coloured output arrives as plain text.
  EXPECT_NE(texts[1].find("Last output:\n```\nFAIL run 1\n```\n"), std::string::npos) << texts[1];
  EXPECT_EQ(texts[2], "also update the changelog");
  EXPECT_TRUE(texts[3].starts_with("[BRINDAXEL] Verification failed (correction round 2 of 3)")) << texts[3];
  EXPECT_NE(texts[3].find("FAIL run 2"), std::string::npos);
}

// A long output would make a correction too long to paste safely: its end is quoted and all of it is
// kept in a file of the agent's folder that the correction names, one git leaves out.
TEST_F(BrindaxelRunTest, ALongOutputReachesTheAgentThroughAFile) {
  start_agent("pane-long");
  h.ok("brindaxel_start", {{"target", "pane-long"}, {"text", "fix"}, {"config", config("seq 1 2000; exit 1", 1)}});
  drive_until("pane-long", [](const Json& s) { return s["round"] == 1; });
  // Round 1 only means that the correction has been queued. Passes go on until the agent has
  // logged a second message, the first being the work prompt.
  ASSERT_TRUE(test::eventually([&] {
    pass();
    return received(input_log).size() >= 2;
  })) << run_state("pane-long").dump(2) << h.ok("pane_states", {{"targets", {"pane-long"}}}).dump(2);
  const std::string correction = received(input_log)[1];
  const std::string file = ".zoltmirva/brindaxel/round-1-output.txt";
  EXPECT_NE(correction.find("Last output (its end; all of it is in `" + file + "`):\n```\n"), std::string::npos)
      << correction;
  // Of the long output the message quotes just the last ten lines, 1991 to 2000.
  EXPECT_NE(correction.find("```\n1991\n1992\n1993\n1994\n1995\n1996\n1997\n1998\n1999\n2000\n```\n"),
            std::string::npos)
      << correction;
  const std::string kept = read_file(work / file);
  std::string printed;
  for (int i = 1; i <= 2000; ++i) printed += std::to_string(i) + "\n";
  // The last 4096 bytes the correction would have quoted, trailing white space removed.
  EXPECT_EQ(kept, printed.substr(printed.size() - 4096, 4095));
  // The pattern * matches every name in the folder, .gitignore itself included, so git leaves the
  // whole folder out.
  EXPECT_EQ(read_file(work / ".zoltmirva/brindaxel/.gitignore"), "*\n");
}

TEST_F(BrindaxelRunTest, MaxRoundsReachedFailsTheRunInTheWorkspaceRoot) {
  test::TempDir root;
  // With a workspace open the command runs in its root and not in the agent's folder, so the root
  // needs a trust decision of its own.
  trust(root.path(), true);
  h.open_workspace({root.path()});
  start_agent("pane-b");
  h.ok("brindaxel_start",
       {{"target", "pane-b"}, {"text", "try"}, {"config", config("pwd >> ran-in; echo nope; exit 2", 1)}});
  // One correction round allows two verifications, the first and the one after the correction. The
  // run fails when the second one fails too, without queueing another correction.
  const Json done = drive_until("pane-b", [](const Json& s) { return s["endedMs"].is_number(); });
  EXPECT_EQ(done["phase"], "failed");
  EXPECT_EQ(done["round"], 1);
  EXPECT_EQ(done["note"], "verification still fails after 1 correction round(s)");
  EXPECT_EQ(done["verifications"].size(), 2u);
  // The temporary folder may be reached through a symbolic link, so the expected path is resolved
  // first. The command appends with >>, which gives one line for each of the two verifications.
  const std::string canonical_root = std::filesystem::canonical(root.path()).string();
  EXPECT_EQ(read_file(root / "ran-in"), canonical_root + "\n" + canonical_root + "\n");
  EXPECT_EQ(received(input_log).size(), 2u) << "the work prompt and one correction";
}

TEST_F(BrindaxelRunTest, CancelKillsTheRunningVerificationAndDropsItsResult) {
  start_agent("pane-c");
  // The sleep is a child of the shell and its pid goes into a file. Killing the shell alone would
  // leave it running for 30 s, so its end shows that the whole process group was reached.
  h.ok("brindaxel_start", {{"target", "pane-c"},
                           {"text", "go"},
                           {"config", config("sleep 30 & echo $! > sleeper; wait", 2)}});
  drive_until("pane-c", [](const Json& s) { return phase_is(s, "verifying"); });
  const pid_t sleeper = test::pid_from_file(work / "sleeper");
  ASSERT_GT(sleeper, 1);
  EXPECT_TRUE(h.ok("brindaxel_cancel", {{"target", "pane-c"}}).is_null());
  EXPECT_TRUE(test::ends_within(sleeper, 5s)) << "the command's process group was not killed";
  // Leaves time for the killed command to report back. A late result that was wrongly accepted
  // would then show up in the state after this pass.
  std::this_thread::sleep_for(1s);
  pass();
  const Json after = run_state("pane-c");
  EXPECT_EQ(after["phase"], "cancelled");
  EXPECT_EQ(after["note"], "cancelled");
  EXPECT_TRUE(after["verifications"].empty()) << "a cancelled run records no result";
  // A final run is left as it is by a second cancel.
  EXPECT_TRUE(h.ok("brindaxel_cancel", {{"target", "pane-c"}}).is_null());
  // An unchanged end time shows that the second cancel did not write the run again.
  EXPECT_EQ(run_state("pane-c")["endedMs"], after["endedMs"]);
}

TEST_F(BrindaxelRunTest, CancelWhileThePromptWaitsCancelsTheMessage) {
  start_agent("pane-d");
  // Paused, so that the work prompt is still pending when the cancel comes.
  h.ok("composer_pause", {{"target", "pane-d"}, {"paused", true}});
  const Json started = h.ok("brindaxel_start", {{"target", "pane-d"}, {"text", "go"}, {"config", config("true", 0)}});
  EXPECT_TRUE(h.ok("brindaxel_cancel", {{"target", "pane-d"}}).is_null());
  const Json pane = h.ok("pane_states", {{"targets", {"pane-d"}}})[0];
  EXPECT_TRUE(pane["composer"]["pending"].empty());
  // Cancelling the run takes its prompt out of the pending list and into the history, marked
  // cancelled, so it will not be typed once the queue is resumed.
  EXPECT_EQ(pane["composer"]["history"][0]["id"], started["awaiting"]);
  EXPECT_EQ(pane["composer"]["history"][0]["state"], "cancelled");
  EXPECT_EQ(pane["brindo"]["phase"], "cancelled");
  EXPECT_EQ(pane["brindo"]["awaiting"], started["awaiting"]) << "a cancelled run keeps the id it waited for";
  // A new start replaces the final run.
  const Json again = h.ok("brindaxel_start", {{"target", "pane-d"}, {"text", "again"}, {"config", config("true", 0)}});
  EXPECT_EQ(again["phase"], "working");
  EXPECT_EQ(run_state("pane-d")["task"], "again");
}

TEST_F(BrindaxelRunTest, TheAgentStoppingFailsTheRun) {
  const std::uint32_t id = start_agent("pane-e");
  h.ok("brindaxel_start", {{"target", "pane-e"}, {"text", "go"}, {"config", config("true", 0)}});
  // Deliveries only, until the prompt has been typed; then the agent ends before the run looks again.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!h.ok("pane_states", {{"targets", {"pane-e"}}})[0]["composer"]["pending"].empty() &&
         std::chrono::steady_clock::now() < deadline) {
    DriverTimings timings;
    timings.user_quiet_ms = 300;
    timings.agent_quiet_ms = 300;
    composer_driver_pass(*h.state, timings);
    std::this_thread::sleep_for(100ms);
  }
  // Written straight to the terminal, not through the composer, so that nothing is queued and the
  // run has only the agent's end to notice.
  ASSERT_TRUE(terminals::terminal_write_bytes(*h.state->terminals, id, "exit:0\r").has_value());
  // Waits up to 200 times 50 ms, 10 s, for the terminal to report that its program has ended. The
  // next step must find it stopped.
  for (int i = 0; i < 200 && terminals::terminal_info(**terminals::terminal_get(*h.state->terminals, id)).running; ++i) {
    std::this_thread::sleep_for(50ms);
  }
  const Json done = drive_until("pane-e", [](const Json& s) { return s["endedMs"].is_number(); });
  EXPECT_EQ(done["phase"], "failed");
  EXPECT_EQ(done["note"], "the agent stopped");
}

// The agent never takes the pasted prompt: the run does not go on to verify work that was never given.
TEST_F(BrindaxelRunTest, AWorkPromptThatCouldNotBeTypedFailsTheRun) {
  // With this setting the fake agent drops what is pasted, so the composer cannot confirm that the
  // prompt arrived.
  start_agent("pane-p", {{"FAKE_AGENT_PASTE", "drop"}});
  h.ok("brindaxel_start", {{"target", "pane-p"}, {"text", "go"}, {"config", config("touch verified", 0)}});
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  Json run = run_state("pane-p");
  while (!run["endedMs"].is_number() && std::chrono::steady_clock::now() < deadline) {
    DriverTimings timings;
    timings.user_quiet_ms = 300;
    timings.agent_quiet_ms = 300;
    // This limit is why the loop is written out here: pass() does not set it, and a short one
    // makes the paste give up soon.
    timings.paste.confirm_limit_ms = 500;
    composer_driver_pass(*h.state, timings);
    brindaxel_step(*h.state);
    std::this_thread::sleep_for(100ms);
    run = run_state("pane-p");
  }
  EXPECT_EQ(run["phase"], "failed");
  EXPECT_TRUE(run["note"].get<std::string>().starts_with("the BRINDAXEL message could not be typed: "))
      << run["note"];
  EXPECT_TRUE(run["verifications"].empty());
  // The command would have created this file, so its absence shows that nothing was run, beyond
  // nothing being recorded.
  EXPECT_FALSE(std::filesystem::exists(work / "verified"));
}

// The awaited message leaves the queue without being typed: cancelled by the user, or gone from the store.
TEST_F(BrindaxelRunTest, AnAwaitedMessageCancelledOrMissingFailsTheRun) {
  start_agent("pane-x");
  // A paused queue keeps the message waiting, so it can be cancelled or deleted before it is
  // typed.
  h.ok("composer_pause", {{"target", "pane-x"}, {"paused", true}});
  const Json cancelled = h.ok("brindaxel_start", start_args("pane-x", cfg("true")));
  h.ok("composer_cancel", {{"id", cancelled["awaiting"]}});
  // brindaxel_step returns the panes whose run it changed. No driver pass is needed, since the run
  // looks up its awaited message by itself.
  EXPECT_EQ(brindaxel_step(*h.state), std::vector<std::string>{"pane-x"});
  Json run = run_state("pane-x");
  EXPECT_EQ(run["phase"], "failed");
  EXPECT_EQ(run["note"], "the BRINDAXEL message was cancelled");
  EXPECT_EQ(run["awaiting"], cancelled["awaiting"]);
  EXPECT_TRUE(run["endedMs"].is_number());

  const Json missing = h.ok("brindaxel_start", start_args("pane-x", cfg("true")));
  {
    // The block gives the connection back before brindaxel_step is called, because the step looks
    // for the message in the same store.
    auto conn = h.state->db->lock();
    auto remove = conn->prepare("DELETE FROM composer_messages WHERE id = ?1");
    ASSERT_TRUE(remove.has_value());
    ASSERT_TRUE(remove->bind_all(missing["awaiting"].get<std::int64_t>()).has_value());
    ASSERT_TRUE(remove->run().has_value());
  }
  EXPECT_EQ(brindaxel_step(*h.state), std::vector<std::string>{"pane-x"});
  run = run_state("pane-x");
  EXPECT_EQ(run["phase"], "failed");
  EXPECT_EQ(run["note"], "not found: queued message " + std::to_string(missing["awaiting"].get<std::int64_t>()));
  // A final run is not looked at again.
  EXPECT_TRUE(brindaxel_step(*h.state).empty());
}

struct StartRefusal {
  const char* name;
  Json args;
  const char* kind;
  const char* message;
};

// The fixture is already derived from Test, so only the parameter interface is added.
// TestWithParam would bring in Test a second time.
class BrindaxelStartRefusals : public BrindaxelRunTest, public ::testing::WithParamInterface<StartRefusal> {};

TEST_P(BrindaxelStartRefusals, QueueNothing) {
  // A working agent is bound in every case, so a refusal comes from the arguments and not from a
  // missing agent. The unbound case gets its refusal by naming another pane.
  start_agent("bound");
  const auto& c = GetParam();
  EXPECT_EQ(h.fails("brindaxel_start", c.args, c.kind), c.message);
  const Json pane = h.ok("pane_states", {{"targets", {"bound"}}})[0];
  EXPECT_TRUE(pane["composer"]["pending"].empty());
  EXPECT_TRUE(pane["brindo"].is_null());
}

// Values sit just outside the limits: 501 characters against 500, 6 rounds against 5, and 9 s and
// 3601 s against 10 to 3600. The task of 11900 characters is below 12000 by itself, but the text
// of the work prompt round it takes the whole message over. A command of white space only counts
// as empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrindaxelStartRefusals,
    ::testing::Values(
        StartRefusal{"bad_target", start_args("a b", cfg("true")), "InvalidInput", "invalid input: not a composer target: a b"},
        StartRefusal{"unbound", start_args("other", cfg("true")), "InvalidInput",
                     "invalid input: no running agent in this pane"},
        StartRefusal{"two_lines", start_args("bound", cfg("make\nmake test")), "InvalidInput",
                     "invalid input: the verification command must be one line of at most 500 characters"},
        StartRefusal{"tab_inside", start_args("bound", cfg("make\ttest")), "InvalidInput",
                     "invalid input: the verification command must be one line of at most 500 characters"},
        StartRefusal{"blank", start_args("bound", cfg(" \n")), "InvalidInput",
                     "invalid input: the verification command must be one line of at most 500 characters"},
        StartRefusal{"too_long", start_args("bound", cfg(std::string(501, 'x'))), "InvalidInput",
                     "invalid input: the verification command must be one line of at most 500 characters"},
        StartRefusal{"six_rounds", start_args("bound", cfg("true", 6)), "InvalidInput",
                     "invalid input: at most 5 correction rounds"},
        StartRefusal{"timeout_9", start_args("bound", cfg("true", 1, 9)), "InvalidInput",
                     "invalid input: the timeout must be between 10 s and 1 h"},
        StartRefusal{"timeout_3601", start_args("bound", cfg("true", 1, 3601)), "InvalidInput",
                     "invalid input: the timeout must be between 10 s and 1 h"},
        StartRefusal{"empty_task", start_args("bound", cfg("true"), " \n "), "InvalidInput",
                     "invalid input: the message is empty"},
        StartRefusal{"task_too_long_for_the_prompt", start_args("bound", cfg("true"), std::string(11900, 'x')),
                     "InvalidInput", "invalid input: the message is longer than 12000 characters"}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST_F(BrindaxelRunTest, StartAcceptsTheLimitsAndRefusesASecondActiveRun) {
  start_agent("pane-f");
  // Holding the prompt in the queue keeps the first run active for the second start.
  h.ok("composer_pause", {{"target", "pane-f"}, {"paused", true}});
  // 500 characters, counted as characters rather than bytes, with white space around that is not counted.
  std::string command = "echo ";
  while (command.size() < 495 + 5) command += "é";
  const Json accepted = h.ok("brindaxel_start", start_args("pane-f", cfg("  " + command + "\n", 5, 3600)));
  EXPECT_EQ(accepted["config"]["command"], "  " + command + "\n") << "kept as received";
  // These settings, 0 rounds and 10 s, are the lowest allowed, so the refusal can only come from
  // the run already in the pane. The single pending message below shows that the refused start
  // queued nothing.
  EXPECT_EQ(h.fails("brindaxel_start", start_args("pane-f", cfg("true", 0, 10)), "Conflict"),
            "an BRINDAXEL run is already active in this pane");
  EXPECT_EQ(h.ok("pane_states", {{"targets", {"pane-f"}}})[0]["composer"]["pending"].size(), 1u);
}

TEST_F(BrindaxelRunTest, AnUntrustedFolderRunsNoVerification) {
  // Overwrites the decision made by the fixture's constructor.
  trust(work.path(), false);
  start_agent("pane-g");
  EXPECT_EQ(h.fails("brindaxel_start", start_args("pane-g", cfg("true")), "Conflict"),
            "trust this folder to run verification commands in it");
}

// An agent working in a worktree the program made runs verification there when, and only when, the
// worktree's repository is trusted; the worktree's own folder (under the data folder) has no decision.
TEST_F(BrindaxelRunTest, AWorktreeAgentVerifiesByItsRepositorysTrust) {
  test::TempDir repo;
  test::TempDir worktree;
  const std::uint32_t id = start_agent("pane-w");
  {
    auto conn = h.state->db->lock();
    auto insert = conn->prepare(
        "INSERT INTO worktrees (id, repo_root, path, branch, base_commit, owner, session_id, mission_id, state, "
        "created_ms, updated_ms) VALUES ('wt1', ?1, ?2, 'zolt/w', 'c', 'claude', ?3, 'm1', 'active', 1, 1)");
    ASSERT_TRUE(insert.has_value());
    // The session id ties the worktree to the agent's terminal. The terminal itself was started in
    // the fixture's folder, so this row is what leads the run to the worktree and its repository.
    ASSERT_TRUE(insert->bind_all(repo.path(), worktree.path(), std::int64_t{id}).has_value());
    ASSERT_TRUE(insert->run().has_value());
  }
  // The folder the agent was started in is still trusted, so the refusal that follows shows that
  // the repository's decision is the one that counts.
  trust(repo.path(), false);
  EXPECT_EQ(h.fails("brindaxel_start", start_args("pane-w", cfg("true")), "Conflict"),
            "trust this folder to run verification commands in it");
  trust(repo.path(), true);
  // The check passes only in the worktree, where the agent's work is.
  const std::string check = "test \"$(pwd -P)\" = \"$(cd " + worktree.path() + " && pwd -P)\"";
  const Json started = h.ok("brindaxel_start", start_args("pane-w", cfg(check)));
  EXPECT_EQ(started["phase"], "working") << started.dump();
  const Json done = drive_until("pane-w", [](const Json& s) { return !s.is_null() && s["endedMs"].is_number(); });
  EXPECT_EQ(done["phase"], "passed") << done.dump(2);
}

TEST_F(BrindaxelRunTest, TheBridgeRefusesAnUnknownFocus) {
  start_agent("pane-h");
  // Sent with h.call to look at the raw answer. The capital S matters, since variant names are
  // matched by case, and the refusal comes before any run is made, as the null state below shows.
  const auto answer = h.call(
      "brindaxel_start",
      start_args("pane-h", Json{{"command", "true"}, {"maxRounds", 1}, {"timeoutSecs", 60}, {"focus", "Security"}}));
  EXPECT_FALSE(answer.ok);
  EXPECT_NE(answer.value.dump().find("unknown variant `Security`"), std::string::npos) << answer.value.dump();
  EXPECT_TRUE(run_state("pane-h").is_null());
}

TEST_F(BrindaxelRunTest, StateAndCancelOfAPaneWithoutARun) {
  // Asking for the state of a pane without a run is no error and gives null, while cancelling
  // there is one. An empty target is refused as malformed, even for a plain read of the state.
  EXPECT_TRUE(run_state("nothing-here").is_null());
  EXPECT_EQ(h.fails("brindaxel_cancel", {{"target", "nothing-here"}}, "NotFound"),
            "not found: no BRINDAXEL run in this pane");
  EXPECT_EQ(h.fails("brindaxel_state", {{"target", ""}}, "InvalidInput"), "invalid input: not a composer target: ");
}

}  // namespace
}  // namespace zolt::composer
