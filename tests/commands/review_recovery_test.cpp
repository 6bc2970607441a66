// Integrations into the review branch cut short at each of their git steps: a stand-in for git first on
// PATH holds the chosen step (before or after git did it, as a git that outlived its program would) or
// fails it (a full disk), the process doing the integration is killed, and the review is opened and
// integrated again in the program.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/process.h"
#include "support/command_harness.h"
#include "support/eventually.h"
#include "support/git_repo.h"

namespace zolt::commands {
namespace {

enum class Mode { HoldBefore, HoldAfter, Fail };

struct Cut {
  const char* step;  // the words of the git command line that are held
  Mode mode;
};

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

class ReviewRecoveryTest : public ::testing::TestWithParam<Cut>, public test::CommandHarness {
 protected:
  ReviewRecoveryTest() {
    repo.write("a.txt", "one\n");
    repo.commit_all("base");
    open_workspace({repo.path()});
    ok("workspace_trust_set", {{"trusted", true}});
    w1 = create("one", nullptr);
    mission = w1["missionId"].get<std::string>();
    w2 = create("two", mission);
    std::ofstream(w1["path"].get<std::string>() + "/one.txt") << "1\n";
    std::ofstream(w2["path"].get<std::string>() + "/two.txt") << "2\n";
    ok("worktree_collect", {{"id", w1["id"]}});
    ok("worktree_collect", {{"id", w2["id"]}});
    // The first integration made the review worktree: the cut one renews it.
    ok("worktree_integrate", {{"missionId", mission}, {"ids", {w1["id"]}}});
    branch = "zolt/" + mission + "/review";
  }

  Json create(const std::string& owner, Json in_mission) {
    return ok("worktree_create",
              {{"missionId", in_mission}, {"owner", owner}, {"objective", "try it"}, {"allowUncommitted", false}});
  }

  // A git that passes everything to the real one except the command line holding `cut.step`.
  std::string install_git(const Cut& cut) {
    const auto real = base::find_executable("git", std::getenv("PATH"));
    EXPECT_TRUE(real);
    const std::string folder = tools.path() + "/bin";
    std::filesystem::create_directories(folder);
    std::string held;
    if (cut.mode == Mode::Fail) {
      held = "echo 'fatal: could not create leading directories: No space left on device' >&2; exit 128";
    } else {
      held = std::string(cut.mode == Mode::HoldAfter ? "\"$REAL\" \"$@\"; " : "") + "echo $$ > \"" + mark() +
             ".new\"; mv \"" + mark() + ".new\" \"" + mark() + "\"; exec sleep infinity";
    }
    const std::string script = "#!/bin/sh\nREAL='" + real.value_or("git") + "'\ncase \" $* \" in\n  *' " + cut.step +
                               " '*) " + held + " ;;\nesac\nexec \"$REAL\" \"$@\"\n";
    std::ofstream(folder + "/git") << script;
    ::chmod((folder + "/git").c_str(), 0755);
    return folder;
  }
  std::string mark() const { return tools.path() + "/held-pid"; }

  base::SpawnOptions integration(const std::string& git_folder) {
    base::SpawnOptions options;
    options.argv = {ZOLT_BINARY_DIR "/tests/tools/zolt-invoke",
                    "--data-dir",
                    data.path(),
                    "--workspace",
                    repo.path(),
                    "worktree_integrate",
                    Json{{"missionId", mission}, {"ids", {w1["id"], w2["id"]}}}.dump()};
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
      if (!std::string_view(*entry).starts_with("PATH=")) env.emplace_back(*entry);
    }
    env.push_back("PATH=" + git_folder + ":" + std::getenv("PATH"));
    options.env = std::move(env);
    return options;
  }

  // The review worktree is a checkout of the branch's tip with nothing changed, and the mission row and
  // the list the Review pane opens with say so.
  void expect_sound_review(const std::string& when) {
    SCOPED_TRACE(when);
    const std::string tip = trimmed(repo.git({"rev-parse", "refs/heads/" + branch}));
    const Json missions = ok("worktree_missions");
    ASSERT_EQ(missions.size(), 1u);
    EXPECT_EQ(missions[0]["reviewPresent"], true);
    EXPECT_EQ(missions[0]["reviewCommit"], tip);
    ASSERT_TRUE(missions[0]["reviewPath"].is_string());
    const std::string folder = missions[0]["reviewPath"];
    EXPECT_EQ(trimmed(repo.git({"-C", folder, "symbolic-ref", "HEAD"})), "refs/heads/" + branch);
    EXPECT_EQ(trimmed(repo.git({"-C", folder, "rev-parse", "HEAD"})), tip);
    EXPECT_EQ(repo.git({"-C", folder, "status", "--porcelain", "--untracked-files=all"}), "");
    EXPECT_EQ(read_file(folder + "/one.txt"), "1\n");
    const std::string list = repo.git({"worktree", "list", "--porcelain"});
    EXPECT_EQ(list.find("locked"), std::string::npos) << list;
    EXPECT_EQ(list.find("prunable"), std::string::npos) << list;
  }

  test::GitRepo repo;
  test::TempDir tools;
  Json w1, w2;
  std::string mission, branch;
};

TEST_P(ReviewRecoveryTest, TheNextOpenAndIntegrationLeaveASoundReviewWorktree) {
  const Cut cut = GetParam();
  auto started = base::Process::spawn(integration(install_git(cut)));
  ASSERT_TRUE(started);
  base::Process victim = std::move(*started);
  if (cut.mode == Mode::Fail) {
    const auto status = victim.wait_for(60'000);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 1) << "the failed step is answered as an error";
  } else {
    ASSERT_TRUE(test::eventually([&] { return std::filesystem::exists(mark()); }, std::chrono::seconds(60)))
        << "the integration never reached " << cut.step;
    victim.kill_group(SIGKILL);
    victim.wait();
    // A git child that outlived its program ends here at the latest.
    const pid_t held = std::atoi(read_file(mark()).c_str());
    if (held > 1) ::kill(-held, SIGKILL);
  }

  // Opening the review puts the checkout right before anything else happens.
  expect_sound_review("opened");
  const Json again = ok("worktree_integrate", {{"missionId", mission}, {"ids", {w1["id"], w2["id"]}}});
  EXPECT_TRUE(again["conflicts"].empty());
  expect_sound_review("integrated again");
  const std::string folder = again["reviewPath"];
  EXPECT_EQ(read_file(folder + "/two.txt"), "2\n");
}

std::string step_name(const ::testing::TestParamInfo<Cut>& cut) {
  std::string name = cut.param.step;
  for (char& c : name) c = c == ' ' || c == '-' ? '_' : c;
  const char* modes[] = {"_held_before", "_held_after", "_failing"};
  return name + modes[static_cast<int>(cut.param.mode)];
}

INSTANTIATE_TEST_SUITE_P(EachStep, ReviewRecoveryTest,
                         ::testing::Values(Cut{"merge-tree", Mode::HoldBefore}, Cut{"commit-tree", Mode::HoldAfter},
                                           Cut{"worktree remove", Mode::HoldBefore},
                                           Cut{"worktree remove", Mode::HoldAfter}, Cut{"update-ref", Mode::HoldBefore},
                                           Cut{"update-ref", Mode::HoldAfter}, Cut{"worktree add", Mode::HoldBefore},
                                           Cut{"worktree add", Mode::HoldAfter}, Cut{"worktree add", Mode::Fail}),
                         step_name);

// What an earlier program left when its branch moved under a review worktree that was never renewed: the
// checkout shows the move as staged changes. Opening the review renews it; an edit of the user's there
// keeps it as it is.
class StaleReviewTest : public ReviewRecoveryTest {};

TEST_F(StaleReviewTest, ACheckoutLeftBehindItsBranchIsRenewedUnlessTheUserChangedIt) {
  const Json missions = ok("worktree_missions");
  const std::string folder = missions[0]["reviewPath"];
  const std::string tip = trimmed(repo.git({"rev-parse", "refs/heads/" + branch}));
  std::string snapshot;
  for (const auto& listed : ok("worktree_list")) {
    if (listed["id"] == w2["id"]) snapshot = listed["snapshotCommit"];
  }
  ASSERT_FALSE(snapshot.empty());
  const std::string tree = trimmed(repo.git({"merge-tree", "--write-tree", tip, snapshot}));
  const std::string moved = trimmed(repo.git({"commit-tree", tree, "-p", tip, "-p", snapshot, "-m", "moved"}));
  repo.git({"update-ref", "refs/heads/" + branch, moved, tip});
  ASSERT_NE(repo.git({"-C", folder, "status", "--porcelain"}), "");

  expect_sound_review("renewed");
  EXPECT_EQ(read_file(folder + "/two.txt"), "2\n");

  // A checkout whose link to the repository is gone is no checkout: it is made again too.
  std::filesystem::remove(folder + "/.git");
  expect_sound_review("made again without its .git file");

  repo.write("three.txt", "3\n");
  const std::string third = repo.commit_all("third");
  const std::string tree3 = trimmed(repo.git({"merge-tree", "--write-tree", moved, third}));
  const std::string later = trimmed(repo.git({"commit-tree", tree3, "-p", moved, "-p", third, "-m", "later"}));
  repo.git({"update-ref", "refs/heads/" + branch, later, moved});
  std::ofstream(folder + "/one.txt") << "user's edit\n";
  ok("worktree_missions");
  EXPECT_EQ(read_file(folder + "/one.txt"), "user's edit\n");
  EXPECT_FALSE(std::filesystem::exists(folder + "/three.txt")) << "the checkout was left as the user has it";
}

}  // namespace
}  // namespace zolt::commands
