/*
 * Checks how GitHub's answers become the overview of a repository, in two layers. The
 * OverviewItems tests hand JSON straight to the readers for single pull requests and workflow
 * runs, with no server involved. The OverviewTest fixture runs github_overview_of on a real
 * repository whose remote names the fake server, then looks at both the result and the requests
 * the server logged. Together they fix which failures end the whole overview and which merely
 * leave one list empty.
 */
#include "github/overview.h"

#include <gtest/gtest.h>

#include "fake_github.h"
#include "github/token.h"
#include "support/git_repo.h"

namespace zolt::github {
namespace {

using test::FakeGithub;
using test::GithubTestEnv;
using test::kFakeToken;
using zolt::test::GitRepo;

TEST(OverviewItems, PullRequestsAndIssues) {
  const Json full = {
      {"number", 7}, {"title", "Fix"}, {"html_url", "u7"}, {"user", {{"login", "hubot"}}}, {"draft", true}};
  EXPECT_EQ(pull_summary_read(full)->dump(), R"({"number":7,"title":"Fix","url":"u7","author":"hubot","draft":true})");
  // Optional fields fall back instead of refusing the item: a null user gives an empty author, and
  // a draft of "yes" is no boolean and reads as false.
  const Json bare = {{"number", 3}, {"title", "Bug"}, {"html_url", "u3"}, {"user", nullptr}, {"draft", "yes"}};
  EXPECT_EQ(pull_summary_read(bare)->dump(), R"({"number":3,"title":"Bug","url":"u3","author":"","draft":false})");
  // The number has to be stored as an integer: 2.0 is refused although its value is whole, and so
  // are -1, 1.5 and the text "4". The title and the address must be strings, and a value that is
  // no object is refused too.
  for (const Json& refused : std::vector<Json>{{{"number", -1}, {"title", "t"}, {"html_url", "u"}},
                                               {{"number", 1.5}, {"title", "t"}, {"html_url", "u"}},
                                               {{"number", 2.0}, {"title", "t"}, {"html_url", "u"}},
                                               {{"number", "4"}, {"title", "t"}, {"html_url", "u"}},
                                               {{"number", 4}, {"html_url", "u"}},
                                               {{"number", 4}, {"title", "t"}, {"html_url", nullptr}},
                                               Json::array()}) {
    EXPECT_FALSE(pull_summary_read(refused).has_value()) << refused.dump();
  }
}

TEST(OverviewItems, WorkflowRuns) {
  struct Case {
    Json run;
    // No value means that the reader must refuse the run.
    std::optional<std::string> expected;
  };
  // The state is the conclusion when that is a string, else the status, else "unknown". So
  // "failure" wins over "completed", a null conclusion gives "in_progress", and a status of 3
  // gives "unknown". A missing branch becomes empty text, but a missing name or address refuses
  // the run.
  for (const auto& c :
       std::vector<Case>{{{{"name", "CI"},
                           {"head_branch", "main"},
                           {"conclusion", "failure"},
                           {"status", "completed"},
                           {"html_url", "r"}},
                          R"({"name":"CI","branch":"main","state":"failure","url":"r"})"},
                         {{{"name", "CI"}, {"conclusion", nullptr}, {"status", "in_progress"}, {"html_url", "r"}},
                          R"({"name":"CI","branch":"","state":"in_progress","url":"r"})"},
                         {{{"name", "CI"}, {"conclusion", nullptr}, {"status", 3}, {"html_url", "r"}},
                          R"({"name":"CI","branch":"","state":"unknown","url":"r"})"},
                         {{{"name", "CI"}}, std::nullopt},
                         {{{"html_url", "r"}}, std::nullopt},
                         {"CI", std::nullopt}}) {
    const auto check = check_run_read(c.run);
    // Both sides become optional strings, so one comparison covers a refusal as well as the exact
    // text.
    EXPECT_EQ(check ? std::optional<std::string>(check->dump()) : std::nullopt, c.expected) << c.run.dump();
  }
}

class OverviewTest : public ::testing::Test {
 protected:
  // The members are built before this body runs, so the server already has its port. The remote
  // uses the fake address because that is the GitHub site the environment names.
  OverviewTest() { repo.git({"remote", "add", "origin", server.address() + "/octocat/demo.git"}); }

  FakeGithub server;
  GithubTestEnv env{server};
  GitRepo repo;
};

TEST_F(OverviewTest, ListsPullRequestsIssuesAndRuns) {
  ASSERT_TRUE(store_github_token(kFakeToken).has_value());
  const auto overview = github_overview_of(repo.path());
  ASSERT_TRUE(overview.has_value()) << app_error_message(overview.error());
  EXPECT_EQ((*overview)["owner"], "octocat");
  EXPECT_EQ((*overview)["repo"], "demo");
  // The web address is the remote's without the ".git" ending.
  EXPECT_EQ((*overview)["url"], server.address() + "/octocat/demo");
  EXPECT_EQ(
      (*overview)["pulls"].dump(),
      R"([{"number":7,"title":"Add the overview","url":"https://github.com/octocat/demo/pull/7","author":"hubot","draft":false},)"
      R"({"number":8,"title":"Draft: faster polls","url":"https://github.com/octocat/demo/pull/8","author":"octocat","draft":true}])");
  // The issue list also names pull request 7; it is left out.
  ASSERT_EQ((*overview)["issues"].size(), 1u);
  EXPECT_EQ((*overview)["issues"][0]["number"], 3);
  ASSERT_EQ((*overview)["checks"].size(), 2u);
  EXPECT_EQ((*overview)["checks"][1]["state"], "in_progress");
  std::vector<std::string> asked;
  // The log runs oldest first, so the comparison fixes the order of the three requests as well as
  // their exact queries.
  for (const auto& request : server.requests()) asked.push_back(request["path"]);
  EXPECT_EQ(asked, (std::vector<std::string>{"/repos/octocat/demo/pulls?state=open&per_page=30",
                                             "/repos/octocat/demo/issues?state=open&per_page=30",
                                             "/repos/octocat/demo/actions/runs?per_page=5"}));
}

TEST_F(OverviewTest, NoGithubRemoteAnswersNullEvenWithoutAnAccount) {
  // A repository with no remote and one whose remote is on another host both answer null as a
  // success, without a token and without a request.
  GitRepo bare_repo;
  EXPECT_TRUE(github_overview_of(bare_repo.path())->is_null());
  bare_repo.git({"remote", "add", "origin", "https://gitlab.com/octocat/demo.git"});
  EXPECT_TRUE(github_overview_of(bare_repo.path())->is_null());
  EXPECT_EQ(server.requests().size(), 0u);
}

TEST_F(OverviewTest, AGithubRemoteWithoutATokenAsksNothing) {
  const auto overview = github_overview_of(repo.path());
  // Once the remote is a GitHub one, a missing token is an error and not null; it is found before
  // anything is sent.
  ASSERT_FALSE(overview.has_value());
  EXPECT_EQ(error_to_json(overview.error()).dump(),
            R"({"kind":"InvalidInput","message":"invalid input: GitHub is not connected"})");
  EXPECT_EQ(server.requests().size(), 0u);
}

TEST_F(OverviewTest, AFailedPullRequestListFailsTheOverview) {
  ASSERT_TRUE(store_github_token(kFakeToken).has_value());
  server.script(
      {{"routes", {{"GET /repos/octocat/demo/pulls?state=open&per_page=30", {{"status", 500}, {"text", "x"}}}}}});
  const auto overview = github_overview_of(repo.path());
  ASSERT_FALSE(overview.has_value());
  EXPECT_EQ(app_error_message(overview.error()), "invalid input: GitHub answered 500");
  // Pull requests are asked for first and their failure ends the work, so neither issues nor runs
  // are requested.
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(OverviewTest, FailedIssuesOrOddRunsLeaveTheirListsEmpty) {
  ASSERT_TRUE(store_github_token(kFakeToken).has_value());
  // The issues fail by status, while the runs answer normally with text where a list belongs.
  // Either way that list comes out empty, and the two pull requests still arrive.
  server.script(
      {{"routes",
        {{"GET /repos/octocat/demo/issues?state=open&per_page=30", {{"status", 404}, {"json", Json::object()}}},
         {"GET /repos/octocat/demo/actions/runs?per_page=5", {{"json", {{"workflow_runs", "none"}}}}}}}});
  const auto overview = github_overview_of(repo.path());
  ASSERT_TRUE(overview.has_value()) << app_error_message(overview.error());
  EXPECT_EQ((*overview)["pulls"].size(), 2u);
  EXPECT_EQ((*overview)["issues"], Json::array());
  EXPECT_EQ((*overview)["checks"], Json::array());
}

}  // namespace
}  // namespace zolt::github
