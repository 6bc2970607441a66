/*
 * Tests pulling and pushing through git at three levels. The first tests feed git's error output
 * to the classifier and compare the credential helper's exact text. PullPushTest then runs real
 * git between a work repository and bare ones on disk, which shows how the remote is chosen and
 * when a push or pull is refused. RecordedGitTest puts a recording git first on PATH, so it can
 * check which arguments and environment a push or pull receives, and above all where the token
 * goes.
 */
#include "github/pull_push.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/file_text.h"
#include "support/git_repo.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace zolt::github {
namespace {

using zolt::test::GitRepo;
using zolt::test::ScopedEnv;
using zolt::test::TempDir;

// The three advice texts that recognised git failures turn into. Their "git: " prefix is part of
// the rendered message, so they are compared with message_of() and not with raw output.
const std::string kClass1 = "git: The remote has commits you do not have. Pull first.";
const std::string kClass2 =
    "git: The remote did not accept your sign-in. Connect GitHub, or set up credentials for it.";
const std::string kClass3 =
    "git: Your commits and the remote's have gone apart: this needs a merge or a rebase in a terminal.";

std::string message_of(const AppError& error) {
  return app_error_message(error);
}

TEST(ClassifyPushError, ReadsGitsRefusals) {
  // The cases also settle the order and the fallbacks. A rejection outranks a sign-in failure, and
  // case is ignored, as the "PERMISSION DENIED" row shows. Output that fits no class gives its
  // last line that is not blank, with trailing blanks and carriage returns cut: "first
  // line\r\nsecond line  \r\n" becomes "second line". When no such line exists, the caller's
  // fallback text is used.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {" ! [rejected]        main -> main (fetch first)\nerror: failed to push some refs\n", kClass1},
      {" ! [rejected] main -> main (non-fast-forward)\n", kClass1},
      // Rejection is tested first, even when a 403 follows.
      {"! [rejected] main -> main (fetch first)\nThe requested URL returned error: 403\n", kClass1},
      {"fatal: Authentication failed for 'https://github.com/o/r.git/'\n", kClass2},
      {"fatal: could not read Username for 'https://github.com': terminal prompts disabled\n", kClass2},
      {"git@github.com: Permission denied (publickey).\n", kClass2},
      {"ERROR: PERMISSION DENIED to octo\n", kClass2},
      {"remote: Write access to repository not granted.\n"
       "fatal: unable to access 'https://github.com/o/r.git/': The requested URL returned error: 403\n",
       kClass2},
      {"hint: Diverging branches can't be fast-forwarded\nfatal: Not possible to fast-forward, aborting.\n", kClass3},
      {"fatal: refusing to merge divergent histories\n", kClass3},
      // A 403 inside a commit id or a number is no HTTP refusal.
      {"error: cannot lock ref 'refs/heads/main': is at 4403a1f but expected 9f3e2b1\n",
       "git: error: cannot lock ref 'refs/heads/main': is at 4403a1f but expected 9f3e2b1"},
      {"error: object 403bc2 is missing\n", "git: error: object 403bc2 is missing"},
      {"fatal: the remote end hung up unexpectedly\n\n  \r\n", "git: fatal: the remote end hung up unexpectedly"},
      {"first line\r\nsecond line  \r\n", "git: second line"},
      {"", "git: the push failed"},
      {"  \n\n", "git: the push failed"},
  };
  for (const auto& [output, expected] : cases) {
    const AppError error = classify_push_error(output, "the push failed");
    EXPECT_EQ(error.kind(), ErrorKind::Git);
    EXPECT_EQ(message_of(error), expected) << output;
  }
}

TEST(CredentialHelper, ExactTexts) {
  ScopedEnv env;
  // Without the override the default site applies, and the key below names it.
  env.unset("ZOLT_GITHUB_URL");
  EXPECT_EQ(github_credential_key(), "credential.https://github.com.helper");
  // The leading "!" makes git run the text as a shell command. It names the variable and not its
  // value, so the shell fills in the token when git asks for it and the argument list never holds
  // it.
  EXPECT_EQ(github_credential_helper(),
            R"(!f() { echo username=x-access-token; echo "password=$ZOLT_GITHUB_TOKEN"; }; f)");
}

// A work repository with a bare repository beside it as its remote "origin".
class PullPushTest : public ::testing::Test {
 protected:
  PullPushTest() {
    env.unset("ZOLT_GITHUB_URL");
    // A push needs a branch with a commit on it, so each test starts with one; nothing has been
    // pushed to origin yet.
    work.write("a.txt", "one\n");
    work.commit_all("first");
    make_bare("origin");
  }

  // Creates an empty bare repository and registers it in the work repository under the same name.
  // No upstream is set, so a test that needs one has to push first.
  std::string make_bare(const std::string& name) {
    const std::string path = remotes / (name + ".git");
    GitRepo init_helper;
    init_helper.git({"init", "--quiet", "--bare", "--initial-branch=main", path});
    work.git({"remote", "add", name, path});
    return path;
  }

  // A second clone of origin that moves it on by one commit.
  void advance_origin(const std::string& file) {
    // Each file name gets a clone folder of its own, so a test can call this twice with different
    // names. Origin must already have main, because the clone pulls it first and its own push then
    // fast-forwards.
    GitRepo other(other_dir / file);
    other.git({"pull", "--quiet", remotes / "origin.git", "main"});
    other.write(file, "theirs\n");
    other.commit_all("theirs");
    other.git({"push", "--quiet", remotes / "origin.git", "main"});
  }

  ScopedEnv env;
  GitRepo work;
  TempDir remotes;
  TempDir other_dir;
};

TEST_F(PullPushTest, FirstPushSetsTheUpstreamAndLaterOnesPushPlainly) {
  EXPECT_EQ(github_push(work.path(), std::nullopt).value_or("failed"), "Pushed main to origin");
  // "@{u}" stands for the branch's upstream and git fails when there is none, so this shows that
  // the push recorded it.
  EXPECT_EQ(work.git({"rev-parse", "--abbrev-ref", "--symbolic-full-name", "@{u}"}), "origin/main\n");
  work.write("a.txt", "two\n");
  const std::string head = work.commit_all("second");
  EXPECT_EQ(github_push(work.path(), std::nullopt).value_or("failed"), "Pushed main to origin");
  GitRepo reader;
  // Asks the bare repository itself for its main, which proves that the second commit arrived.
  // git() returns the output with its line end, hence the added one.
  EXPECT_EQ(reader.git({"--git-dir", remotes / "origin.git", "rev-parse", "main"}), head + "\n");
}

TEST_F(PullPushTest, TheTrackedRemoteWinsOverOrigin) {
  make_bare("upstream");
  // The upstream is set by hand to a remote other than origin; both exist, and the one that is
  // tracked has to win.
  work.git({"push", "--quiet", "--set-upstream", "upstream", "main"});
  work.write("a.txt", "two\n");
  work.commit_all("second");
  EXPECT_EQ(github_push(work.path(), std::nullopt).value_or("failed"), "Pushed main to upstream");
}

TEST_F(PullPushTest, ANewBranchGoesToOriginOrTheOnlyRemote) {
  make_bare("backup");
  // The new branch has no upstream and there are two remotes to choose from, so the name origin
  // decides.
  work.git({"checkout", "--quiet", "-b", "feature"});
  EXPECT_EQ(github_push(work.path(), std::nullopt).value_or("failed"), "Pushed feature to origin");
  EXPECT_EQ(work.git({"rev-parse", "--abbrev-ref", "--symbolic-full-name", "@{u}"}), "origin/feature\n");

  // This repository has a single remote and it is not called origin, so that one is taken.
  GitRepo lone;
  lone.write("x", "x");
  lone.commit_all("x");
  GitRepo init_helper;
  init_helper.git({"init", "--quiet", "--bare", remotes / "mirror.git"});
  lone.git({"remote", "add", "mirror", remotes / "mirror.git"});
  EXPECT_EQ(github_push(lone.path(), std::nullopt).value_or("failed"), "Pushed main to mirror");
}

TEST_F(PullPushTest, PushRefusals) {
  GitRepo no_remote;
  no_remote.write("x", "x");
  no_remote.commit_all("x");
  EXPECT_EQ(message_of(github_push(no_remote.path(), std::nullopt).error()),
            "git: this repository has no remote to push to yet");
  // A detached HEAD has no branch name to push, which is refused although origin exists.
  work.git({"checkout", "--quiet", "--detach"});
  EXPECT_EQ(message_of(github_push(work.path(), std::nullopt).error()),
            "git: not on a branch: check one out to push it");
}

TEST_F(PullPushTest, APushBehindTheRemoteIsToldToPullFirst) {
  ASSERT_TRUE(github_push(work.path(), std::nullopt).has_value());
  // Origin moves on while the work repository adds a commit of its own and has not fetched, so git
  // rejects the push.
  advance_origin("b.txt");
  work.write("a.txt", "mine\n");
  work.commit_all("mine");
  EXPECT_EQ(message_of(github_push(work.path(), std::nullopt).error()), kClass1);
}

TEST_F(PullPushTest, PullFastForwardsAndRefusesDivergence) {
  ASSERT_TRUE(github_push(work.path(), std::nullopt).has_value());
  advance_origin("b.txt");
  // Only origin has moved so far, so the pull can fast-forward and brings in b.txt.
  EXPECT_EQ(github_pull(work.path(), std::nullopt).value_or("failed"), "Pulled");
  EXPECT_TRUE(std::filesystem::exists(work / "b.txt"));

  // Now both sides gain a commit after their common one. No fast-forward is possible, and the pull
  // refuses instead of making a merge.
  advance_origin("c.txt");
  work.write("a.txt", "mine\n");
  work.commit_all("mine");
  EXPECT_EQ(message_of(github_pull(work.path(), std::nullopt).error()), kClass3);
}

TEST_F(PullPushTest, NoUpstreamOnlyWhenTheUpstreamIsReallyMissing) {
  EXPECT_EQ(message_of(github_pull(work.path(), std::nullopt).error()),
            "git: this branch has no upstream yet: push it first");
  // A detached HEAD has no upstream either and gets the same advice as a fresh branch.
  work.git({"checkout", "--quiet", "--detach"});
  EXPECT_EQ(message_of(github_pull(work.path(), std::nullopt).error()),
            "git: this branch has no upstream yet: push it first");
  // Outside any repository git's own complaint comes through, not advice to push.
  TempDir plain;
  const std::string message = message_of(github_pull(plain.path(), std::nullopt).error());
  EXPECT_NE(message.find("not a git repository"), std::string::npos) << message;
}

// A git on PATH that records the pull and push it is asked for, and what the credential pairs hand out.
class RecordedGitTest : public ::testing::Test {
 protected:
  RecordedGitTest() {
    zolt::test::use_clean_git_environment();
    const char* path = std::getenv("PATH");
    // The recorder's folder goes to the front of PATH, so a plain "git" finds it first, and the
    // real one is handed over by its full path. The variables unset here could otherwise leak in
    // from the shell that runs the tests and change the recorded result.
    env.set("ZOLT_REAL_GIT", real_git())
        .set("PATH", std::string(ZOLT_SOURCE_DIR) + "/tests/fixtures/github/git-recorder:" + (path ? path : ""))
        .set("ZOLT_FAKE_GIT_LOG", logs / "git.log")
        .unset("ZOLT_FAKE_GIT_STDERR")
        .unset("ZOLT_FAKE_GIT_STATUS")
        .unset("ZOLT_GITHUB_URL")
        .unset("ZOLT_GITHUB_TOKEN");
    work.write("a.txt", "one\n");
    work.commit_all("first");
  }

  // Looks in fixed places and not along PATH, where the recorder is about to come first.
  static std::string real_git() {
    for (const char* candidate : {"/usr/bin/git", "/usr/local/bin/git", "/bin/git"}) {
      if (std::filesystem::exists(candidate)) return candidate;
    }
    return "git";
  }

  std::string log() const { return zolt::test::file_text(logs / "git.log"); }

  ScopedEnv env;
  TempDir logs;
  GitRepo work;
};

TEST_F(RecordedGitTest, AGithubRemoteGetsTheTokenThroughTheHelperOnly) {
  work.git({"remote", "add", "origin", "https://github.com/octo/demo.git"});
  ASSERT_EQ(github_push(work.path(), "gho_secret_42").value_or("failed"), "Pushed main to origin");
  const std::string recorded = log();
  // The log holds one argument on each line. The first pair sets an empty helper, which makes git
  // drop the helpers configured before it; the second adds the one that hands out the token. The
  // order matters, since an empty value placed last would drop the token's helper too.
  const std::string pairs =
      "-c\ncredential.https://github.com.helper=\n-c\n"
      "credential.https://github.com.helper=!f() { echo username=x-access-token; echo \"password=$ZOLT_GITHUB_TOKEN\"; "
      "}; f\n"
      "push\n--set-upstream\norigin\nmain\ntoken-in-env=yes\n";
  EXPECT_NE(recorded.find(pairs), std::string::npos) << recorded;
  // The helper hands git the token; no argument carries it.
  EXPECT_NE(recorded.find("username=x-access-token\npassword=gho_secret_42\n"), std::string::npos) << recorded;
  // The arguments come before the "token-in-env" mark, so only that part is searched; the helper's
  // answer does contain the token.
  EXPECT_EQ(recorded.substr(0, recorded.find("token-in-env")).find("gho_secret_42"), std::string::npos);
}

TEST_F(RecordedGitTest, OtherRemotesRunWithoutTheToken) {
  // The token goes only to an https address on exactly the GitHub host. These miss that by the
  // scheme, by a user name in the address, or by the host, the last of which merely begins with
  // "github.com".
  for (const char* url : {"git@github.com:octo/demo.git", "ssh://git@github.com/octo/demo.git",
                          "http://github.com/octo/demo.git", "https://me@github.com/octo/demo.git",
                          "https://gitlab.com/octo/demo.git", "https://github.com.evil.example/octo/demo.git"}) {
    work.git({"remote", "add", "origin", url});
    // Clears the log, so that the checks below see this address alone. In the first round there
    // may be no file yet, which remove() accepts.
    std::filesystem::remove(logs / "git.log");
    ASSERT_TRUE(github_push(work.path(), "gho_secret_42").has_value()) << url;
    const std::string recorded = log();
    EXPECT_EQ(recorded.find("credential."), std::string::npos) << url << "\n" << recorded;
    EXPECT_NE(recorded.find("token-in-env=no"), std::string::npos) << url << "\n" << recorded;
    EXPECT_EQ(recorded.find("gho_secret_42"), std::string::npos) << url << "\n" << recorded;
    work.git({"remote", "remove", "origin"});
  }
}

TEST_F(RecordedGitTest, WithoutATokenGitsOwnCredentialsAreAllThereIs) {
  work.git({"remote", "add", "origin", "https://github.com/octo/demo.git"});
  // These two make the recorder fail with the given status and error text, so the push sees the
  // refusal git prints when it has no credentials.
  env.set("ZOLT_FAKE_GIT_STATUS", "128")
      .set("ZOLT_FAKE_GIT_STDERR",
           "fatal: could not read Username for 'https://github.com': terminal prompts disabled\n");
  EXPECT_EQ(message_of(github_push(work.path(), std::nullopt).error()), kClass2);
  EXPECT_EQ(log().find("credential."), std::string::npos) << log();
  EXPECT_NE(log().find("token-in-env=no"), std::string::npos) << log();
}

TEST_F(RecordedGitTest, PullUsesTheTokenToo) {
  work.git({"remote", "add", "origin", "https://github.com/octo/demo.git"});
  // Nothing was ever fetched from this remote, so the upstream is put together by hand: two
  // settings name it and the ref gives it a commit. Without them the pull would stop at "no
  // upstream yet".
  work.git({"config", "branch.main.remote", "origin"});
  work.git({"config", "branch.main.merge", "refs/heads/main"});
  work.git({"update-ref", "refs/remotes/origin/main", "HEAD"});
  ASSERT_EQ(github_pull(work.path(), "gho_secret_42").value_or("failed"), "Pulled");
  // The leading "f" is the end of the helper's text, so the credential pair stands directly before
  // the pull. "--ff-only" keeps the pull from creating a merge commit.
  EXPECT_NE(log().find("f\npull\n--ff-only\ntoken-in-env=yes\n"), std::string::npos) << log();
}

}  // namespace
}  // namespace zolt::github
