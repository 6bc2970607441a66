/*
 * Starts agents through agent_launch with fake programs in place of the real ones, and compares
 * what each fake received (arguments, environment, working folder) with the reply, the audit rows,
 * the run records and the terminal list. LaunchFixture supplies the folders, the state and the
 * helpers these tests share. A fake leaves its record in run.argv, so where a test reads a second
 * launch it deletes that file first; otherwise recorded could hand back the launch before.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "agents/launch_fixture.h"
#include "base/atomic_file.h"
#include "base/json.h"
#include "core/hook_receiver_start.h"
#include "plugins/memory_entry.h"
#include "store/database.h"
#include "store/settings.h"
#include "support/eventually.h"

namespace zolt::commands {
namespace {

namespace fs = std::filesystem;

// agent_launch through the dispatcher: the fake agent records exactly how it was started.
class AgentLaunchCommandTest : public ::testing::Test, public test::LaunchFixture {
 protected:
  // Neither variable may reach an agent as it is: the secret is to be dropped, the token dropped
  // or replaced by a fresh one. Setting hook_port is enough for a launch to treat the receiver as
  // running, so most tests need nothing listening on 41234.
  AgentLaunchCommandTest() {
    install("claude");
    install("codex");
    env.set("ZOLT_PRIVATE_TEST_SECRET", "do-not-pass");
    env.set("ZOLT_HOOK_TOKEN", "inherited-token");
    state->hook_port = 41234;
  }

  // Describes a fresh start in a 100 by 30 terminal. The keys in extra are written last and win,
  // which is how a test turns resume on.
  static Json launch_args(const std::string& agent, Json extra = Json::object()) {
    Json args{{"agentId", agent}, {"cols", 100}, {"rows", 30}, {"resume", false}, {"onEvent", "__CHANNEL__:1"}};
    for (auto& [key, value] : extra.items()) args[key] = value;
    return args;
  }
  // The port is part of the file name, so this path holds only while hook_port is 41234.
  std::string hooks_file() const { return data.path() + "/hooks/claude-hooks-41234.json"; }
  std::string chat_files() const { return data.path() + "/chats/files"; }

  // The connection is given back on return, before the launch that follows needs the database.
  void set_user_setting(const std::string& key, const Json& value) {
    auto connection = state->db->lock();
    ASSERT_TRUE(store::settings_store(*connection, "user", key, value));
  }
};

TEST_F(AgentLaunchCommandTest, ClaudeWithHooksGetsTheSettingsArgumentFirstAndItsOwnToken) {
  const Json info = ok("agent_launch", launch_args("claude", {{"task", "fix it"}, {"model", "opus"}}));
  const auto run = recorded();
  // The size is asserted first because the code below reads args[0] and starts a range at begin()
  // + 1.
  ASSERT_GE(run.args.size(), 3u);
  EXPECT_EQ(run.args[0], "--settings=" + hooks_file());
  EXPECT_TRUE(fs::is_regular_file(hooks_file()));
  EXPECT_TRUE(fs::is_directory(chat_files()));
  // The chat-files folder is approved in the settings: an "--add-dir" would stop the start at a dialog.
  const auto settings = Json::parse(*base::read_file(hooks_file()));
  EXPECT_EQ(settings["permissions"]["additionalDirectories"], Json::array({chat_files()}));
  EXPECT_TRUE(settings["hooks"].contains("Stop"));
  for (const auto& arg : run.args) EXPECT_FALSE(arg.starts_with("--add-dir")) << arg;
  // Then the agent's own arguments: a new conversation id, the model, the task last.
  const std::vector<std::string> rest(run.args.begin() + 1, run.args.end());
  // Stops here if the id is missing or null, since reading it as a string on the next line would
  // throw.
  ASSERT_TRUE(info.contains("conversationId") && info["conversationId"].is_string()) << info.dump();
  const std::string id = info["conversationId"];
  EXPECT_NE(std::find(rest.begin(), rest.end(), "--session-id=" + id), rest.end());
  EXPECT_NE(std::find(rest.begin(), rest.end(), "--model=opus"), rest.end());
  EXPECT_EQ(rest.back(), "fix it");

  ASSERT_TRUE(run.env.contains("ZOLT_HOOK_TOKEN"));
  const std::string token = run.env.at("ZOLT_HOOK_TOKEN");
  // The inherited token has 15 characters and letters beyond f, so these two checks also prove
  // that it was replaced.
  EXPECT_EQ(token.size(), 32u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
  // The program's own variables and tokens stay behind; the user's environment goes along.
  EXPECT_FALSE(run.env.contains("ZOLT_PRIVATE_TEST_SECRET"));
  EXPECT_FALSE(run.env.contains("ZOLT_BROWSER_TOKEN"));
  // The fake builds the path of its record from this variable, so the user's environment has to
  // get through for recorded to find anything.
  EXPECT_EQ(run.env.at("FAKE_AGENT_RECORD"), record.path() + "/run");
  EXPECT_EQ(run.env.at("TERM"), "xterm-256color");
  // The temporary folder may be reached through a link, while a process reports its resolved
  // working folder; hence canonical on the expected side.
  EXPECT_EQ(run.cwd, fs::canonical(repo.path()).string());

  EXPECT_EQ(info["kind"], "agent") << info.dump();
  EXPECT_EQ(info["agentId"], "claude");
  EXPECT_EQ(info["program"], bin.path() + "/claude");
  EXPECT_EQ(info["title"], "Claude Code");
  EXPECT_FALSE(info.contains("launchOutcome"));
  const auto rows = audit_rows();
  ASSERT_FALSE(rows.empty());
  // An audit row reads as action, folder and detail, joined by bars.
  EXPECT_EQ(rows.back(),
            "agent.launch|" + fs::canonical(repo.path()).string() + "|Claude Code: " + bin.path() + "/claude");
  EXPECT_EQ(last_run(), 0);  // no teammate, no run
}

TEST_F(AgentLaunchCommandTest, WhenHooksAreOff) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    bool hooks;
  };
  // Only the boolean false turns hooks off; the string "false" leaves them on. The last case
  // plants a detection in which the installed version lacks --settings, so that neither form of
  // the argument may be passed.
  const std::vector<Case> cases = {
      {"setting is the boolean false", [&] { set_user_setting("agents.claudeHooks", false); }, false},
      {"setting is the string \"false\"", [&] { set_user_setting("agents.claudeHooks", "false"); }, true},
      {"setting is true", [&] { set_user_setting("agents.claudeHooks", true); }, true},
      {"receiver not running", [&] { state->hook_port.reset(); }, false},
      {"installed version lacks --settings",
       [&] {
         agents::AgentDetection detection;
         detection.id = "claude";
         detection.flag_check = agents::FlagCheck{};
         detection.flag_check->missing = {"--settings"};
         // The lock ends with the lambda, so it is free again before the launch starts.
         std::lock_guard lock(state->detected_agents_lock);
         state->detected_agents = std::vector{detection};
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    fs::remove(record.path() + "/run.argv");
    ok("agent_launch", launch_args("claude"));
    const auto run = recorded();
    ASSERT_FALSE(run.args.empty());
    // Comparing two booleans checks presence and absence in one go. With hooks on, the first
    // argument is the settings file; with hooks off, it is the inline JSON; without the option, it
    // is neither.
    EXPECT_EQ(run.args[0] == "--settings=" + hooks_file(), c.hooks) << run.args[0];
    // Without hooks the chat-files folder is still approved, by settings given as JSON, unless the
    // installed version has no settings option at all.
    const std::string inline_settings = "--settings=" + Json{{"permissions", {{"additionalDirectories",
                                                                                Json::array({chat_files()})}}}}.dump();
    const bool settings_option = std::string(c.what) != "installed version lacks --settings";
    EXPECT_EQ(run.args[0] == inline_settings, !c.hooks && settings_option) << run.args[0];
    for (const auto& arg : run.args) EXPECT_FALSE(arg.starts_with("--add-dir")) << arg;
    EXPECT_EQ(run.env.contains("ZOLT_HOOK_TOKEN"), c.hooks);  // the inherited one never passes
    if (run.env.contains("ZOLT_HOOK_TOKEN")) {
      EXPECT_NE(run.env.at("ZOLT_HOOK_TOKEN"), "inherited-token");
    }
    // Put things back for the next case.
    state->hook_port = 41234;
    set_user_setting("agents.claudeHooks", true);
    std::lock_guard lock(state->detected_agents_lock);
    state->detected_agents.reset();
  }
}

// Before any detection the launch reads the installed codex's help itself, and gives each mode the
// options that version takes; a mode it cannot give is refused with the reason.
TEST_F(AgentLaunchCommandTest, CodexModesFollowTheInstalledVersion) {
  const std::string fake = std::string(ZOLT_SOURCE_DIR) + "/tests/fixtures/agents/fake-agent";
  // The wrapper sends version and help questions to the shared fake, which answers as codex, and
  // lets other calls fall through to the recording script. That script's first line is cut off at
  // its newline because the wrapper brings its own.
  install("codex", "#!/bin/sh\ncase \"$*\" in --version|--help|\"resume --help\") exec /bin/sh " + fake +
                       " codex \"$@\" ;; esac\n" + (test::kRecordingAgent + std::string(test::kRecordingAgent).find('\n') + 1));
  struct Case {
    const char* help;  // FAKE_CODEX_MODE
    const char* mode;
    std::vector<std::string> args;
  };
  // The same mode can give different options. With the older help, manual asks with "untrusted"
  // instead of "on-request", and auto, which would otherwise pass "never", has to settle for
  // "on-request".
  const std::vector<Case> cases = {
      {"", "manual", {"--sandbox=read-only", "--ask-for-approval=on-request"}},
      {"", "editAuto", {"--sandbox=workspace-write", "--ask-for-approval=on-request"}},
      {"", "plan", {"--sandbox=read-only", "--ask-for-approval=on-request"}},
      // "Accept edits" took what "Full auto" passes, so "Full auto" never asks.
      {"", "auto", {"--sandbox=workspace-write", "--ask-for-approval=never"}},
      {"old-approvals", "auto", {"--sandbox=workspace-write", "--ask-for-approval=on-request"}},
      {"old-approvals", "manual", {"--sandbox=read-only", "--ask-for-approval=untrusted"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.help) + " " + c.mode);
    // The help changes between launches of one test, so the options have to follow what the
    // program lists now, not what an earlier launch found.
    env.set("FAKE_CODEX_MODE", c.help);
    fs::remove(record.path() + "/run.argv");
    ok("agent_launch", launch_args("codex", {{"mode", c.mode}}));
    EXPECT_EQ(recorded().args, c.args);
    std::lock_guard lock(state->detected_agents_lock);
    EXPECT_FALSE(state->detected_agents);  // a launch does not stand in for a detection
  }
  env.set("FAKE_CODEX_MODE", "full-access-only");
  // The plan mode needs the read-only sandbox and this help offers only danger-full-access. The
  // launch is refused, not started with wider access, and the message names both values.
  EXPECT_EQ(fails("agent_launch", launch_args("codex", {{"mode", "plan"}}), "InvalidInput"),
            "invalid input: the installed Codex CLI cannot take this execution mode: `codex --help` does not list "
            "read-only for --sandbox (it lists danger-full-access)");
}

// Options a launch adds only where the installed version lists them: Codex runs in-process when its
// arguments carry configuration overrides (else it warns at every start that it had to), and Gemini CLI
// trusts an agent worktree of a trusted workspace for the session (its own trusted folders name the
// project, not the copy).
TEST_F(AgentLaunchCommandTest, ListedOptionsAreAddedWhereTheyMatter) {
  const std::string fake = std::string(ZOLT_SOURCE_DIR) + "/tests/fixtures/agents/fake-agent";
  const std::string recording = test::kRecordingAgent + std::string(test::kRecordingAgent).find('\n') + 1;
  // The same wrapper as in the test above, for two engines; the id goes in as the fake's first
  // argument, ahead of the original ones.
  for (const std::string id : {"codex", "gemini"}) {
    install(id, "#!/bin/sh\ncase \"$*\" in --version|--help|\"resume --help\") exec /bin/sh " + fake + " " + id +
                    " \"$@\" ;; esac\n" + recording);
  }
  // Deleting the old record inside the helper makes each result belong to its own launch.
  const auto args_of = [&](const std::string& agent, Json extra) {
    fs::remove(record.path() + "/run.argv");
    ok("agent_launch", launch_args(agent, std::move(extra)));
    return recorded().args;
  };
  // An effort is passed as a --config override, which brings --no-daemon with it. The editAuto
  // mode below has options of its own and no override, so nothing is added there.
  EXPECT_EQ(args_of("codex", {{"effort", "high"}}),
            (std::vector<std::string>{"--no-daemon", "--config=model_reasoning_effort=high"}));
  EXPECT_EQ(args_of("codex", {{"mode", "editAuto"}}),
            (std::vector<std::string>{"--sandbox=workspace-write", "--ask-for-approval=on-request"}));
  // With a help that does not list --no-daemon the launch still goes ahead, just without it.
  env.set("FAKE_CODEX_MODE", "no-daemon-option");
  EXPECT_EQ(args_of("codex", {{"effort", "high"}}), (std::vector<std::string>{"--config=model_reasoning_effort=high"}));

  // In the workspace folder itself nothing is added; only the worktree launch below gets
  // --skip-trust.
  EXPECT_EQ(args_of("gemini", Json::object()), std::vector<std::string>{});
  const Json worktree = make_worktree();
  EXPECT_EQ(args_of("gemini", {{"worktreeId", worktree["id"]}}), std::vector<std::string>{"--skip-trust"});
  env.set("FAKE_GEMINI_MODE", "no-skip-trust");
  EXPECT_EQ(args_of("gemini", {{"worktreeId", worktree["id"]}}), std::vector<std::string>{});
  // Goes back to the help that lists --skip-trust. Without this the last check would pass because
  // the option is missing, not because the trust was withdrawn.
  env.set("FAKE_GEMINI_MODE", "");
  // In a workspace the user has not trusted here, the program's own trust rules stand.
  ok("workspace_trust_set", {{"trusted", false}});
  EXPECT_EQ(args_of("gemini", {{"worktreeId", worktree["id"]}}), std::vector<std::string>{});
}

// The pty stand-in of Gemini CLI asks whether to trust a folder its own list does not name, as the real
// program does in an agent worktree; started there with --skip-trust it goes to its prompt.
TEST_F(AgentLaunchCommandTest, GeminiInAWorktreeOfATrustedWorkspaceSkipsItsTrustQuestion) {
  const std::string gemini = std::string(ZOLT_SOURCE_DIR) + "/tests/fixtures/agents/pty-bin/gemini";
  install("gemini", "#!/bin/sh\nexec " + gemini + " \"$@\"\n");
  // Only the main folder is on the fake's own list, so a worktree is a folder it has to ask about.
  env.set("FAKE_AGENT_TRUSTED", repo.path());
  // Polls until the fake's banner shows, emptying the text each round so that rows do not pile up.
  // If the banner never comes, the last screen is still returned, and a failing check can print
  // it.
  const auto screen_of = [&](const Json& info) {
    std::string text;
    test::eventually([&] {
      text.clear();
      for (const auto& row : ok("terminal_screen", {{"id", info["id"]}})) text += row.get<std::string>() + "\n";
      return text.find("Fake claude agent") != std::string::npos;
    });
    return text;
  };
  const Json worktree = make_worktree();
  const Json skipping = ok("agent_launch", launch_args("gemini", {{"worktreeId", worktree["id"]}}));
  EXPECT_EQ(skipping["args"], Json::array({"--skip-trust"}));
  EXPECT_EQ(screen_of(skipping).find("Do you trust"), std::string::npos) << screen_of(skipping);
  ok("terminal_kill", {{"id", skipping["id"]}});

  ok("workspace_trust_set", {{"trusted", false}});
  // The same worktree with only the workspace's trust changed. The question now appears, which
  // shows that its absence above was due to --skip-trust.
  const Json asking = ok("agent_launch", launch_args("gemini", {{"worktreeId", worktree["id"]}}));
  EXPECT_NE(screen_of(asking).find("Do you trust the files in this folder?"), std::string::npos) << screen_of(asking);
  ok("terminal_kill", {{"id", asking["id"]}});
}

TEST_F(AgentLaunchCommandTest, CodexGetsNoHooksAndKeepsTheConversationIdItCanResume) {
  // Resuming by id turns into the subcommand "resume" followed by the id. The reply repeats that
  // id and reports the outcome as sameSession, a field the fresh starts in these tests do not
  // carry.
  const Json info =
      ok("agent_launch",
         launch_args("codex", {{"resume", true}, {"conversationId", "0196f1c2-7a7b-4c3d-8e9f-0a1b2c3d4e5f"}}));
  const auto run = recorded();
  EXPECT_EQ(run.args, (std::vector<std::string>{"resume", "0196f1c2-7a7b-4c3d-8e9f-0a1b2c3d4e5f"}));
  EXPECT_FALSE(run.env.contains("ZOLT_HOOK_TOKEN"));
  EXPECT_EQ(info["conversationId"], "0196f1c2-7a7b-4c3d-8e9f-0a1b2c3d4e5f");
  EXPECT_EQ(info["launchOutcome"], "sameSession");

  // Gemini CLI cannot resume by id, so its terminal keeps no conversation id.
  install("gemini");
  fs::remove(record.path() + "/run.argv");
  const Json gemini = ok("agent_launch", launch_args("gemini", {{"task", "hello"}}));
  EXPECT_EQ(recorded().args, (std::vector<std::string>{"--prompt-interactive=hello"}));
  EXPECT_TRUE(gemini["conversationId"].is_null()) << gemini.dump();
  EXPECT_FALSE(gemini.contains("launchOutcome"));
}

TEST_F(AgentLaunchCommandTest, ATeammateRunIsRecordedAndClosedWithTheExitCode) {
  const std::int64_t ada = add_teammate("Ada", "claude", "reviewer", "Be brief.");
  std::int64_t note = 0;
  {
    // The block gives the connection back before the launch, which writes its run into the same
    // database.
    auto connection = state->db->lock();
    auto inserted = plugins::memory_insert(*connection, plugins::MemoryScope::Agent, std::to_string(ada),
                                           plugins::MemoryKind::Note, "user", "Prefer small commits.");
    ASSERT_TRUE(inserted);
    note = inserted->entry.id;
  }
  // A status other than 0 shows that the run is closed with the agent's real exit code, as
  // "3|exited".
  env.set("FAKE_AGENT_EXIT", "3");
  // The teammate's engine wins over the requested one: the call says codex, but Ada was added with
  // claude, and the reply, the run row and the audit row all say so. The task is trimmed before it
  // is stored, from "  check  " to "check".
  const Json info = ok("agent_launch", launch_args("codex", {{"profileId", ada}, {"task", "  check  "}}));
  EXPECT_EQ(info["profileId"], ada);
  EXPECT_EQ(info["agentId"], "claude");
  EXPECT_EQ(info["title"], "Ada · reviewer");
  const std::int64_t run = last_run();
  ASSERT_GT(run, 0);
  EXPECT_EQ(run_end(run), "3|exited");
  {
    auto connection = state->db->lock();
    auto row = connection->prepare("SELECT profile_id, engine, task FROM agent_runs WHERE id = ?1");
    // The chain stops at the first step that fails, so the columns below are read only from a row
    // that was found.
    ASSERT_TRUE(row && row->bind_all(run) && row->step().value_or(false));
    EXPECT_EQ(row->int64(0).value_or(0), ada);
    EXPECT_EQ(row->text(1).value_or(""), "claude");
    EXPECT_EQ(row->text(2).value_or(""), "check");
  }
  const auto recorded_run = recorded();
  EXPECT_NE(std::find(recorded_run.args.begin(), recorded_run.args.end(), "--name=Ada"), recorded_run.args.end());
  // The brief's length and wording vary, so the argument is looked up by its prefix. It must open
  // with the teammate's own instructions and a blank line, and hold the stored note somewhere
  // after them.
  const auto brief = std::find_if(recorded_run.args.begin(), recorded_run.args.end(),
                                  [](const std::string& arg) { return arg.starts_with("--append-system-prompt="); });
  ASSERT_NE(brief, recorded_run.args.end());
  EXPECT_TRUE(brief->starts_with("--append-system-prompt=Be brief.\n\n")) << *brief;
  EXPECT_NE(brief->find("Prefer small commits."), std::string::npos) << *brief;
  const auto rows = audit_rows();
  ASSERT_FALSE(rows.empty());
  // The audit row lists the ids of the memory entries that went into the brief, not their text.
  EXPECT_EQ(rows.back(), "agent.launch|" + fs::canonical(repo.path()).string() + "|Ada (Claude Code): " + bin.path() +
                             "/claude; memory entries " + std::to_string(note));
}

TEST_F(AgentLaunchCommandTest, AFailedStartClosesTheRunAndLeavesNoTerminal) {
  const std::int64_t ada = add_teammate("Ada", "claude");
  ::chmod((bin.path() + "/claude").c_str(), 0644);
  // With mode 0644 the program exists but cannot be executed, so the failure comes after the run
  // has been recorded.
  const std::string message = fails("agent_launch", launch_args("claude", {{"profileId", ada}}), "Terminal");
  EXPECT_NE(message.find("could not start '" + bin.path() + "/claude'"), std::string::npos) << message;
  const std::int64_t run = last_run();
  ASSERT_GT(run, 0);
  // No exit code exists for a program that never ran, hence null, with the reason in its place. A
  // run left open here would look as if it were still going.
  EXPECT_EQ(run_end(run), "null|failed to start");
  EXPECT_TRUE(ok("terminal_list").empty());
}

TEST_F(AgentLaunchCommandTest, RefusalsOfThePreparationAndTheArgumentsAreAnswered) {
  EXPECT_EQ(fails("agent_launch", launch_args("nope"), "InvalidInput"), "invalid input: unknown agent: nope");
  // launch_args leaves resume at false, so there is no conversation to copy.
  EXPECT_EQ(fails("agent_launch", launch_args("claude", {{"fork", true}}), "InvalidInput"),
            "invalid input: only a resumed conversation can be copied");
  EXPECT_EQ(fails("agent_launch", launch_args("claude", {{"model", "-bad"}}), "InvalidInput"),
            "invalid input: not a model name: \"-bad\"");
  // A refusal has to come before anything is started: no terminal is listed, and no fake has
  // written a record.
  EXPECT_TRUE(ok("terminal_list").empty());
  EXPECT_FALSE(fs::exists(record.path() + "/run.argv"));
}

TEST_F(AgentLaunchCommandTest, AWorktreeLaunchLinksTheTerminalToTheWorktree) {
  const Json worktree = make_worktree();
  const Json info = ok("agent_launch", launch_args("claude", {{"worktreeId", worktree["id"]}}));
  EXPECT_EQ(recorded().cwd, fs::canonical(worktree["path"].get<std::string>()).string());
  EXPECT_EQ(info["worktreeId"], worktree["id"]);
  auto connection = state->db->lock();
  // The worktree's row must hold the same terminal id as the reply. A query that fails or finds
  // nothing gives -1, which shows up as a mismatch.
  EXPECT_EQ(
      connection->query_int64("SELECT session_id FROM worktrees WHERE id = '" + worktree["id"].get<std::string>() + "'")
          .value_or(-1),
      info["id"].get<std::int64_t>());
}

// The whole road of a hook: the launched agent reads the receiver's address from its settings argument
// and reports with the token from its environment; the receiver finds the terminal by that token.
TEST_F(AgentLaunchCommandTest, TheLaunchedAgentsHookReachesItsTerminal) {
  // From here on a real receiver listens, and the settings file is named after its port instead of
  // the fixed number.
  core::start_hook_receiver(*state, data.path());
  ASSERT_TRUE(state->hook_port);
  // The script gets the port out of its first argument by cutting: for a path ending in
  // claude-hooks-41234.json it drops everything up to "claude-hooks-", then ".json", and keeps
  // 41234. The record is written to a .tmp file and then renamed, so a reader cannot meet half of
  // it. The final sleep keeps the terminal running while the list is read.
  install("claude", R"(#!/bin/sh
settings="${1#--settings=}"
port="${settings##*claude-hooks-}"
port="${port%.json}"
code=$(curl -s --noproxy '*' -o /dev/null -w '%{http_code}' -H "Authorization: Bearer $ZOLT_HOOK_TOKEN" \
  -H 'Content-Type: application/json' --data '{"hook_event_name":"Stop","last_assistant_message":"all done"}' \
  "http://127.0.0.1:$port/hook/Stop")
printf '%s\000%s\000' "$code" "$?" > "$FAKE_AGENT_RECORD.tmp"
mv "$FAKE_AGENT_RECORD.tmp" "$FAKE_AGENT_RECORD.argv"
sleep 5
)");
  const Json info = ok("agent_launch", launch_args("claude"));
  // The script writes its record only after curl has returned, so by now the receiver has answered
  // and the list can be read without polling.
  const auto run = recorded();
  // The receiver's answer and curl's exit status.
  EXPECT_EQ(run.args, (std::vector<std::string>{"200", "0"}));
  // Stays null if no terminal has the launched id, and the assertion after the loop then fails.
  Json hook;
  for (const auto& terminal : ok("terminal_list")) {
    if (terminal["id"] == info["id"]) hook = terminal["hook"];
  }
  ASSERT_TRUE(hook.is_object()) << hook.dump();
  EXPECT_EQ(hook.value("lastReply", Json()), "all done") << hook.dump();
  ok("terminal_kill", {{"id", info["id"]}});
}

// The session list carries what each running agent's screen shows, so an agent that sends no hooks is
// seen working from its working line; an engine without screen signatures says so, an ended agent and
// a plain shell carry no reading.
TEST_F(AgentLaunchCommandTest, TheSessionListCarriesEachRunningAgentsScreen) {
  // Version and help questions exit at once, so they do not sit through the sleep. Any other call
  // prints the working line, creates an empty record and stays alive for 30 seconds, which leaves
  // the line on the screen.
  const std::string working_line = R"(#!/bin/sh
case "$*" in --version|--help|"resume --help") exit 0 ;; esac
printf '\342\200\242 Working (4s \342\200\242 esc to interrupt)\r\n'
: > "$FAKE_AGENT_RECORD.argv"
exec sleep 30
)";
  install("codex", working_line);
  install("gemini", working_line);
  // Both engines run the same script and show the same line, so a difference in their readings
  // comes from the engine alone.
  const Json codex = ok("agent_launch", launch_args("codex"));
  const Json gemini = ok("agent_launch", launch_args("gemini"));
  const Json shell =
      ok("terminal_spawn", {{"shell", "/bin/sh"}, {"cols", 80}, {"rows", 24}, {"onEvent", "__CHANNEL__:2"}});
  // Asks for the list anew on each call; that is what lets the polling below see a change.
  const auto listed = [&](const Json& which) {
    for (const auto& terminal : ok("terminal_list")) {
      if (terminal["id"] == which["id"]) return terminal;
    }
    return Json();
  };
  const auto screen_of = [&](const Json& which) { return listed(which).value("screen", Json()); };
  // The launch can answer before the line has reached the screen, so the reading is awaited, not
  // checked once.
  ASSERT_TRUE(test::eventually([&] { return screen_of(codex).value("state", "") == "busy"; }))
      << screen_of(codex).dump();
  EXPECT_EQ(screen_of(codex)["reason"], "working: \"esc to interrupt\" on screen");
  ASSERT_TRUE(test::eventually([&] { return listed(gemini).contains("screen"); }));
  EXPECT_EQ(screen_of(gemini), (Json{{"state", "unknown"}, {"reason", "no screen signatures for this engine"}}));
  EXPECT_FALSE(listed(shell).contains("screen")) << listed(shell).dump();
  ok("terminal_kill", {{"id", codex["id"]}});
  // The kill may return before the process is seen to end. The missing reading means something
  // only once running is false, and the default of true keeps an absent field from counting as
  // ended.
  ASSERT_TRUE(test::eventually([&] { return listed(codex).value("running", true) == false; }));
  EXPECT_FALSE(listed(codex).contains("screen")) << listed(codex).dump();
  ok("terminal_kill", {{"id", gemini["id"]}});
  ok("terminal_kill", {{"id", shell["id"]}});
}

}  // namespace
}  // namespace zolt::commands
