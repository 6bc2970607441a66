/*
 * Sends the program's GitHub and git commands by name through the command harness and checks their
 * JSON answers, error texts and audit rows. The first fixture supplies a fake server and an
 * environment aimed at it; the second adds a work repository with a bare "origin" on disk for
 * pull, push and the overview. The trust source and the pending device flow live outside the
 * fixture objects, so the constructor sets them afresh for each test and the destructor takes the
 * trust source away again.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "commands/git_workspace.h"
#include "core/dispatcher.h"
#include "fake_github.h"
#include "github/device_flow.h"
#include "github/token.h"
#include "support/command_harness.h"
#include "support/git_repo.h"

namespace zolt::github {
namespace {

using commands::GitTrust;
using test::FakeGithub;
using test::GithubTestEnv;
using test::kFakeToken;
using zolt::test::AnswerBox;
using zolt::test::GitRepo;
using zolt::test::TempDir;

// Ignores the app state, so the commands get past the trust check and a test reaches what lies
// behind it.
GitTrust trusted(AppState&) {
  return GitTrust::Trusted;
}
GitTrust undecided(AppState&) {
  return GitTrust::Undecided;
}

class GithubCommandsTest : public ::testing::Test, public zolt::test::CommandHarness {
 protected:
  GithubCommandsTest() {
    commands::set_git_trust_source(&trusted);
    // Called for its effect alone: it takes out a sign-in that an earlier test started but never
    // waited for, which github_connect_wait would otherwise find.
    take_pending_device_flow();
  }
  ~GithubCommandsTest() override { commands::set_git_trust_source(nullptr); }

  // The order of these two members matters: env reads the server's address while it is being
  // constructed.
  FakeGithub server;
  GithubTestEnv env{server};
};

TEST_F(GithubCommandsTest, WithoutAClientIdNothingIsSetUp) {
  // A client id of one space is set but blank, and it counts as not set up, so no request leaves
  // the program.
  env.env.set("ZOLT_GITHUB_CLIENT_ID", " ");
  EXPECT_EQ(ok("github_connection").dump(), R"({"configured":false,"connected":false,"login":null,"problem":null})");
  EXPECT_EQ(fails("github_connect_start", Json::object(), "InvalidInput"),
            "invalid input: Connecting GitHub is not set up in this copy");
  EXPECT_EQ(server.requests().size(), 0u);
}

TEST_F(GithubCommandsTest, ConnectListAndDisconnect) {
  EXPECT_EQ(ok("github_connection").dump(), R"({"configured":true,"connected":false,"login":null,"problem":null})");
  EXPECT_EQ(fails("github_repos", Json::object(), "InvalidInput"), "invalid input: GitHub is not connected");

  // Start leaves a pending flow behind, and the wait below picks it up. The wait uses it up, which
  // is why a second wait finds nothing.
  const Json code = ok("github_connect_start");
  EXPECT_EQ(code["userCode"], "WDJB-MJHT");
  EXPECT_EQ(ok("github_connect_wait").dump(),
            R"({"configured":true,"connected":true,"login":"octocat","problem":null})");
  EXPECT_EQ(fails("github_connect_wait", Json::object(), "InvalidInput"),
            "invalid input: Nothing is waiting for GitHub");
  EXPECT_EQ(ok("github_connection")["login"], "octocat");

  const Json repos = ok("github_repos");
  EXPECT_EQ(
      repos.dump(),
      R"([{"fullName":"octocat/demo","description":"A demo","private":false,"url":"https://github.com/octocat/demo"},)"
      R"({"fullName":"octocat/secret","description":null,"private":true,"url":"https://github.com/octocat/secret"}])");

  EXPECT_TRUE(ok("github_disconnect").is_null());
  // Looks in the credential store itself, since the command's null answer does not show that the
  // token is gone.
  EXPECT_EQ(test::stored_token(), std::nullopt);
  EXPECT_EQ(ok("github_connection")["connected"], false);
  // Disconnecting again is no failure.
  EXPECT_TRUE(ok("github_disconnect").is_null());
}

TEST_F(GithubCommandsTest, RepositoryListsAreReadLeniently) {
  ASSERT_TRUE(store_github_token(kFakeToken).has_value());
  const std::string path =
      "GET /user/repos?per_page=100&sort=pushed&affiliation=owner,collaborator,organization_member";
  // An entry needs a string for both full_name and html_url. So a/b stays, with its numeric
  // description read as null, a/c falls out for its null address and the third for its missing
  // name. In a/d the text "yes" is no boolean, so private reads as false.
  server.script({{"routes",
                  {{path,
                    {{"json",
                      {{{"full_name", "a/b"}, {"html_url", "u"}, {"description", 5}},
                       {{"full_name", "a/c"}, {"html_url", nullptr}},
                       {{"html_url", "u"}},
                       "not an object",
                       {{"full_name", "a/d"}, {"html_url", "v"}, {"private", "yes"}}}}}}}}});
  EXPECT_EQ(ok("github_repos").dump(), R"([{"fullName":"a/b","description":null,"private":false,"url":"u"},)"
                                       R"({"fullName":"a/d","description":null,"private":false,"url":"v"}])");
  // A well-formed answer that is not an array counts as an empty list, while the 404 scripted next
  // is reported as an error.
  server.script({{"routes", {{path, {{"json", {{"message", "an object"}}}}}}}});
  EXPECT_EQ(ok("github_repos"), Json::array());
  server.script({{"routes", {{path, {{"status", 404}, {"json", Json::object()}}}}}});
  EXPECT_EQ(fails("github_repos", Json::object(), "InvalidInput"), "invalid input: GitHub answered 404");
}

TEST_F(GithubCommandsTest, CancelInTheDispatcherEndsTheWait) {
  ok("github_connect_start");
  // The cancel arrives before the wait. The flow stays pending but marked as cancelled, so the
  // wait answers "cancelled" and not "Nothing is waiting for GitHub", and it ends before its first
  // poll.
  ok("github_connect_cancel");
  EXPECT_EQ(fails("github_connect_wait", Json::object(), "InvalidInput"), "invalid input: cancelled");
  EXPECT_EQ(server.requests_to("POST /login/oauth/access_token").size(), 0u);
}

TEST_F(GithubCommandsTest, DisconnectAlsoStopsARunningWait) {
  // An authorization_pending answer tells the wait to go on polling, which keeps it running until
  // the disconnect arrives.
  server.script({{"queues", {{"POST /login/oauth/access_token", {{{"json", {{"error", "authorization_pending"}}}}}}}}});
  ok("github_connect_start");
  AnswerBox box;
  // Dispatched directly, because the test has to carry on and send the disconnect while the wait
  // is still running; the answer lands in box.
  ASSERT_TRUE(
      core::dispatch_command(zolt::test::make_invoke("github_connect_wait", Json::object(), box), table, context));
  // Let it poll at least once.
  for (int i = 0; i < 100 && server.requests_to("POST /login/oauth/access_token").empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(ok("github_disconnect").is_null());
  const auto answer = box.wait(std::chrono::seconds(10));
  ASSERT_TRUE(answer.has_value());
  EXPECT_FALSE(answer->ok);
  EXPECT_EQ(answer->value["message"], "invalid input: cancelled");
  // Lets background work finish before box and the fixture's members go out of scope.
  runtime.wait_idle();
}

class GithubRepoCommandsTest : public GithubCommandsTest {
 protected:
  // The commit gives main something to push. The helper repository only lends its git() call to
  // create the bare one, whose first branch is named outright so that the machine's git settings
  // have no say in it.
  GithubRepoCommandsTest() {
    repo.write("a.txt", "one\n");
    repo.commit_all("first");
    GitRepo init_helper;
    init_helper.git({"init", "--quiet", "--bare", "--initial-branch=main", remotes / "origin.git"});
    repo.git({"remote", "add", "origin", remotes / "origin.git"});
  }
  // Symbolic links are resolved, so a temporary folder reached through a link still gives the one
  // real path used in requests, messages and audit rows.
  std::string top() const { return std::filesystem::canonical(repo.path()).string(); }

  GitRepo repo;
  TempDir remotes;
};

TEST_F(GithubRepoCommandsTest, PushAndPullAreAuditedOnlyWhenTheySucceed) {
  open_workspace({repo.path()});
  // The order carries the test: the first pull fails for want of an upstream, the push sets one,
  // and the second pull can then succeed. The audit ends with two rows, not three.
  EXPECT_EQ(fails("git_pull", {{"repoRoot", top()}}, "Git"), "git: this branch has no upstream yet: push it first");
  EXPECT_EQ(ok("git_push", {{"repoRoot", top()}}), "Pushed main to origin");
  EXPECT_EQ(ok("git_pull", {{"repoRoot", top()}}), "Pulled");
  EXPECT_EQ(audit_rows(), (std::vector<std::string>{"git.push|" + top() + "|-", "git.pull|" + top() + "|-"}));
}

TEST_F(GithubRepoCommandsTest, WhereThePullAndPushMayRun) {
  EXPECT_EQ(fails("git_push", {{"repoRoot", top()}}, "NoWorkspace"), "no workspace is open");
  TempDir elsewhere;
  open_workspace({elsewhere.path()});
  EXPECT_EQ(fails("git_push", {{"repoRoot", top()}}, "OutsideWorkspace"),
            "path is outside the open workspace: " + top());
  EXPECT_EQ(fails("github_overview", {{"repoRoot", top()}}, "OutsideWorkspace"),
            "path is outside the open workspace: " + top());
  // A repository's hooks run on pull and push, so an untrusted folder runs neither.
  open_workspace({repo.path()});
  // The repository is now inside the workspace, so trust is the one thing left to refuse the push.
  commands::set_git_trust_source(&undecided);
  EXPECT_EQ(fails("git_push", {{"repoRoot", top()}}, "Conflict"), "trust this folder to use source control");
  EXPECT_EQ(audit_rows(), std::vector<std::string>{});
  // A call without repoRoot fails with a plain string as its value, unlike the command errors
  // above, which carry a kind and a message.
  const auto missing = call("git_push", Json::object());
  EXPECT_FALSE(missing.ok);
  EXPECT_TRUE(missing.value.is_string()) << missing.value.dump();
}

// The workspace may be a subfolder of the repository: the repository's top, as the view names it, is
// accepted, git runs in the workspace root, and the audit keeps the text that was sent.
TEST_F(GithubRepoCommandsTest, TheTopOfARepositoryAroundTheWorkspace) {
  // write() gives back the new file's path; its parent folder becomes the workspace below.
  const std::string sub = repo.write("sub/keep.txt", "k\n");
  repo.commit_all("sub");
  // Git runs with the configuration of the repository above the workspace, so that top must be trusted.
  open_workspace({repo.path()});
  ok("workspace_trust_set", {{"trusted", true}});
  open_workspace({std::filesystem::path(sub).parent_path().string()});
  EXPECT_EQ(ok("git_push", {{"repoRoot", top()}}), "Pushed main to origin");
  EXPECT_EQ(audit_rows().back(), "git.push|" + top() + "|-");
}

TEST_F(GithubRepoCommandsTest, OverviewOfTheWorkspaceRepository) {
  open_workspace({repo.path()});
  // A local remote is no GitHub repository.
  EXPECT_TRUE(ok("github_overview", {{"repoRoot", top()}}).is_null());
  // The fake server's address is also the configured GitHub site, so this remote now counts as a
  // GitHub repository. The remote is judged before the token: the local one answered null without
  // an account, this one asks for a connection.
  repo.git({"remote", "set-url", "origin", server.address() + "/octocat/demo.git"});
  EXPECT_EQ(fails("github_overview", {{"repoRoot", top()}}, "InvalidInput"), "invalid input: GitHub is not connected");
  ASSERT_TRUE(store_github_token(kFakeToken).has_value());
  const Json overview = ok("github_overview", {{"repoRoot", top()}});
  EXPECT_EQ(overview["owner"], "octocat");
  EXPECT_EQ(overview["pulls"].size(), 2u);
}

}  // namespace
}  // namespace zolt::github
