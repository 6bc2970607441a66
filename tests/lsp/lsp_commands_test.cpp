// The language server commands through the dispatcher on a headless state: real database, real
// trust rows, the fake server as a child process, and the workspace commands that stop sessions.
#include <gtest/gtest.h>

#include <filesystem>

#include "lsp_fixture.h"
#include "support/command_harness.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace zolt::test {
namespace {

// Gives each test a temporary workspace, a fake clangd and a headless command harness. No
// workspace is open and no trust row is written at first; a test adds both itself, in the order it
// needs.
class LspCommands : public ::testing::Test {
 protected:
  LspCommands() {
    std::filesystem::create_directories(dir / "ws/src");
    std::filesystem::create_directories(dir / "other");
    dir.write("ws/file.c", "int main;\n");
    install_fake_server(dir / "bin", "clangd");
    // The search path is narrowed and points at the fake server, and the mode variable is cleared,
    // so settings from the shell that runs the tests cannot change the results.
    env.set("ZOLT_LSP_PATH", dir / "bin").set("PATH", "/usr/bin:/bin").unset("FAKE_LSP_MODE");
    harness.state->lsp->limits.exit_grace_ms = 2000;
  }
  // The body runs before the members are destroyed, so the sessions are stopped while the state
  // and the server's folder still exist.
  ~LspCommands() override { lsp::lsp_stop_all(*harness.state->lsp); }

  std::string ws() { return std::filesystem::canonical(dir / "ws").string(); }

  // Writes the decision straight into the database, without the trust command. The path is stored
  // in canonical form, so the folder must already exist. Replacing the row lets a test change an
  // earlier decision. A failed assertion in here ends only this helper, not the calling test.
  void trust(const std::string& folder, bool trusted) {
    auto connection = harness.state->db->lock();
    auto insert =
        connection->prepare("INSERT OR REPLACE INTO workspace_trust (path, trusted, updated_ms) VALUES (?1, ?2, 1)");
    ASSERT_TRUE(insert);
    ASSERT_TRUE(insert->bind_all(std::filesystem::canonical(folder).string(), std::int64_t{trusted ? 1 : 0}));
    ASSERT_TRUE(insert->run());
  }

  // The number after "__CHANNEL__:" is the channel id under which the session's events are
  // recorded, and which channel() and wait_exit() filter by.
  Json start_args(const std::string& id, const std::string& root, int channel = 1) {
    return Json{{"serverId", id}, {"root", root}, {"onEvent", "__CHANNEL__:" + std::to_string(channel)}};
  }

  // The messages of one channel.
  std::vector<Json> channel(std::uint64_t id) {
    std::vector<Json> out;
    for (const auto& [channel_id, message] : harness.channels->messages()) {
      if (channel_id == id) out.push_back(message);
    }
    return out;
  }

  bool wait_exit(std::uint64_t id) {
    return harness.channels->wait_until([id](const auto& messages) {
      for (const auto& [channel_id, message] : messages) {
        if (channel_id == id && message.value("event", "") == "exit") return true;
      }
      return false;
    });
  }

  // Members are destroyed in reverse order: the harness goes first, then the environment is
  // restored, and the folder they both refer to goes last.
  TempDir dir;
  ScopedEnv env;
  CommandHarness harness;
};

// Each call gets past the checks proven before it and fails at the next one, so the error it
// receives shows the order of the checks.
TEST_F(LspCommands, StartRefusalsComeInOrder) {
  EXPECT_EQ(harness.fails("lsp_start", start_args("cpp", dir / "ws"), "NoWorkspace"), "no workspace is open");
  harness.open_workspace({dir / "ws"});
  // Both the id and the folder are wrong here, and the id is reported, so it is checked first. Ids
  // are case-sensitive: "rust" is a known server, "Rust" is not.
  EXPECT_EQ(harness.fails("lsp_start", start_args("Rust", dir / "other"), "InvalidInput"),
            "invalid input: unknown language server: Rust");
  harness.fails("lsp_start", start_args("cpp", dir / "other"), "OutsideWorkspace");
  EXPECT_EQ(harness.fails("lsp_start", start_args("cpp", dir / "ws/file.c"), "InvalidInput"),
            "invalid input: language server root must be a folder");
  const std::string restricted =
      "This folder is in Restricted Mode, so language servers do not start. Trust the folder to start them "
      "(Workspace: Manage Trust).";
  // No trust row exists yet, and an undecided folder is refused just like a restricted one.
  EXPECT_EQ(harness.fails("lsp_start", start_args("cpp", dir / "ws"), "Conflict"), restricted);
  trust(dir / "ws", false);
  trust(dir / "ws/src", true);  // a trusted folder below a restricted root changes nothing
  EXPECT_EQ(harness.fails("lsp_start", start_args("cpp", dir / "ws/src"), "Conflict"), restricted);
  // A refused start leaves no trace, neither an event on a channel nor an audit row.
  EXPECT_TRUE(harness.channels->messages().empty());
  EXPECT_TRUE(harness.audit_rows().empty());
}

TEST_F(LspCommands, MissingProgramIsNotFoundAndAuditsNothing) {
  harness.open_workspace({dir / "ws"});
  // Trust is granted so that the start gets as far as looking for the program; without it the
  // refusal would be Conflict instead of NotFound.
  trust(dir / "ws", true);
  EXPECT_EQ(harness.fails("lsp_start", start_args("go", dir / "ws"), "NotFound"),
            "not found: Go (gopls) is not installed (go install golang.org/x/tools/gopls@latest)");
  EXPECT_TRUE(harness.audit_rows().empty());
}

TEST_F(LspCommands, StartSendStopInATrustedFolder) {
  harness.open_workspace({dir / "ws"});
  trust(dir / "ws", true);
  // The server starts in a subfolder that has no row of its own; the row of the workspace root
  // covers it.
  const Json started = harness.ok("lsp_start", start_args("cpp", dir / "ws/src"));
  EXPECT_EQ(started.dump(), Json({{"session", 1}, {"command", dir / "bin/clangd"}}).dump());
  // An audit row joins the action, the program's path and the server id with bars.
  EXPECT_EQ(harness.audit_rows_once(1), std::vector<std::string>{"lsp.start|" + dir / "bin/clangd" + "|cpp"});
  EXPECT_TRUE(harness.ok("lsp_send", {{"session", 1}, {"message", R"({"jsonrpc":"2.0","id":7,"method":"initialize"})"}})
                  .is_null());
  // The answer comes from a child process some time after the send has returned, so the test has
  // to wait before it takes the first message.
  ASSERT_TRUE(harness.channels->wait_until([](const auto& m) { return !m.empty(); }));
  const Json first = channel(1).at(0);
  EXPECT_EQ(first["event"], "message");
  // The data field is itself a string of JSON, so it is parsed a second time.
  EXPECT_EQ(Json::parse(first["data"].get<std::string>())["id"], 7);
  // Several messages in one call are answered one by one, in order.
  EXPECT_TRUE(
      harness
          .ok("lsp_send_batch", {{"session", 1},
                                 {"messages", Json::array({R"({"jsonrpc":"2.0","id":8,"method":"initialize"})",
                                                           R"({"jsonrpc":"2.0","id":9,"method":"initialize"})"})}})
          .is_null());
  // The count covers all messages so far: the answer to id 7 plus the two from this batch.
  ASSERT_TRUE(harness.channels->wait_until([](const auto& m) { return m.size() >= 3; }));
  EXPECT_EQ(Json::parse(channel(1).at(1)["data"].get<std::string>())["id"], 8);
  EXPECT_EQ(Json::parse(channel(1).at(2)["data"].get<std::string>())["id"], 9);
  EXPECT_TRUE(harness.ok("lsp_stop", {{"session", 1}}).is_null());
  ASSERT_TRUE(wait_exit(1));
  // A session that was stopped on request reports null as its exit code.
  EXPECT_EQ(channel(1).back().dump(), R"({"event":"exit","code":null})");
  EXPECT_EQ(harness.fails("lsp_send", {{"session", 1}, {"message", "{}"}}, "NotFound"),
            "not found: language server session 1");
  EXPECT_EQ(harness.fails("lsp_send_batch", {{"session", 1}, {"messages", Json::array({"{}"})}}, "NotFound"),
            "not found: language server session 1");
  // Stopping a session that is already gone succeeds, whereas the sends above report it as not
  // found.
  EXPECT_TRUE(harness.ok("lsp_stop", {{"session", 1}}).is_null());
}

// The messages given with the start reach the server before any send: what follows the initialize
// request is held until its answer, as for a send.
TEST_F(LspCommands, MessagesGivenWithTheStartGoFirst) {
  harness.open_workspace({dir / "ws"});
  trust(dir / "ws", true);
  Json args = start_args("cpp", dir / "ws");
  args["first"] = Json::array({R"({"jsonrpc":"2.0","id":1,"method":"initialize"})",
                               R"({"jsonrpc":"2.0","id":2,"method":"initialize"})"});
  const Json started = harness.ok("lsp_start", args);
  ASSERT_TRUE(harness.channels->wait_until([](const auto& m) { return m.size() >= 2; }));
  // Arrival order is the point here: the answer to id 1 must come before the answer to id 2.
  EXPECT_EQ(Json::parse(channel(1).at(0)["data"].get<std::string>())["id"], 1);
  EXPECT_EQ(Json::parse(channel(1).at(1)["data"].get<std::string>())["id"], 2);
  // Numbered sends after it start from one, as for a session started bare.
  EXPECT_TRUE(harness
                  .ok("lsp_send_batch", {{"session", started["session"]},
                                         {"messages", Json::array({R"({"jsonrpc":"2.0","id":3,"method":"initialize"})"})},
                                         {"order", 1}})
                  .is_null());
  ASSERT_TRUE(harness.channels->wait_until([](const auto& m) { return m.size() >= 3; }));
  EXPECT_EQ(Json::parse(channel(1).at(2)["data"].get<std::string>())["id"], 3);

  // A start whose messages cannot be sent fails whole and leaves no server running.
  Json oversized = start_args("cpp", dir / "ws", 2);
  // One byte over the limit for a single message, the smallest size that must be refused.
  oversized["first"] = Json::array({std::string(lsp::kMaxLspSendBytes + 1, 'x')});
  EXPECT_EQ(harness.fails("lsp_start", oversized, "InvalidInput"), "invalid input: language server message too large");
  // The exit event arrives on channel 2 although the start itself returned an error, so a listener
  // can see an exit for a session whose number it never received.
  ASSERT_TRUE(wait_exit(2));
}

TEST_F(LspCommands, SecondRootIsJudgedByItsOwnTrust) {
  std::filesystem::create_directories(dir / "second/pkg");
  harness.open_workspace({dir / "ws", dir / "second"});
  trust(dir / "ws", true);
  // The trusted first root does not help a folder below the second one. Once "second" has its own
  // row, the same start succeeds.
  harness.fails("lsp_start", start_args("cpp", dir / "second/pkg"), "Conflict");
  trust(dir / "second", true);
  harness.ok("lsp_start", start_args("cpp", dir / "second/pkg"));
}

TEST_F(LspCommands, ProjectServerIsFoundInTheStartedFolder) {
  harness.open_workspace({dir / "ws"});
  trust(dir / "ws", true);
  // The program is placed below ws/src, the folder the server is started in, and not below the
  // workspace root.
  const auto local = install_fake_server(dir / "ws/src/node_modules/.bin", "typescript-language-server");
  const Json started = harness.ok("lsp_start", start_args("typescript", dir / "ws/src"));
  // The expected path is canonical because the program is found through the resolved start folder.
  EXPECT_EQ(started["command"],
            std::filesystem::canonical(dir / "ws/src").string() + "/node_modules/.bin/typescript-language-server");
  const auto rows = harness.audit_rows_once(1);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.back(), "lsp.start|" + started["command"].get<std::string>() + "|typescript");
}

// Closing the workspace, opening another, or restricting it ends every session.
TEST_F(LspCommands, WorkspaceChangesStopSessions) {
  for (const std::string change : {"close", "open", "restrict"}) {
    SCOPED_TRACE(change);
    // Opened again in each round, because the change in the round before left the workspace closed
    // or on another folder.
    harness.open_workspace({dir / "ws"});
    trust(dir / "ws", true);
    // The number is read from the reply because all rounds share one state, so a later session
    // cannot be assumed to be number 1.
    const auto number = harness.ok("lsp_start", start_args("cpp", dir / "ws", 10))["session"].get<std::uint64_t>();
    // The last message from an earlier round is already an exit. Without this count the wait below
    // could accept that old event and return before the new session has ended.
    const std::uint64_t before = harness.channels->messages().size();
    if (change == "close") harness.ok("workspace_close");
    if (change == "open") harness.ok("workspace_open", {{"paths", {dir / "other"}}});
    if (change == "restrict") harness.ok("workspace_trust_set", {{"trusted", false}});
    ASSERT_TRUE(harness.channels->wait_until(
        [&](const auto& m) { return m.size() > before && m.back().second.value("event", "") == "exit"; }));
    EXPECT_TRUE(harness.channels->messages().back().second["code"].is_null());
    // The exit event alone is not enough: the session must also be gone from the state, so a late
    // send finds nothing.
    harness.fails("lsp_send", {{"session", number}, {"message", "{}"}}, "NotFound");
  }
}

TEST_F(LspCommands, ServersListSearchesProjectBinOnlyWhenTrusted) {
  install_fake_server(dir / "ws/node_modules/.bin", "pyright-langserver");
  // Index 2 is python in the fixed order that the id list below confirms.
  auto python_command = [&] { return harness.ok("lsp_servers")[2]["command"]; };
  const Json none = harness.ok("lsp_servers");
  ASSERT_EQ(none.size(), 5u);
  std::vector<std::string> ids;
  for (const auto& entry : none) ids.push_back(entry["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"typescript", "rust", "python", "go", "cpp"}));
  // Found through the configured server folder while no workspace is open, so this lookup needs no
  // trust.
  EXPECT_EQ(none[4]["command"], dir / "bin/clangd");
  EXPECT_EQ(none[4]["installHint"], "Install LLVM (winget install LLVM.LLVM) or the clangd release");
  harness.open_workspace({dir / "ws"});
  const Json undecided = python_command();
  // Only the project's own copy is ruled out, not every result, since the machine may have the
  // program in /usr/bin.
  EXPECT_NE(undecided, std::filesystem::canonical(dir / "ws").string() + "/node_modules/.bin/pyright-langserver");
  trust(dir / "ws", true);
  EXPECT_EQ(python_command(),
            std::filesystem::canonical(dir / "ws").string() + "/node_modules/.bin/pyright-langserver");
}

}  // namespace
}  // namespace zolt::test
