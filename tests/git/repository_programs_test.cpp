/*
 * Checks that programs named by a repository's hooks, attributes and configuration, or by the
 * environment, stay unstarted while a RepositoryProgramsOff scope is in force. HostileRepo
 * supplies such programs, and its markers show which of them ran. The scope has to be alive when
 * run_git or git_output is called, since it is not passed to them.
 */
#include "git/repository_programs.h"

#include <gtest/gtest.h>

#include "git/runner.h"
#include "support/hostile_repo.h"
#include "support/scoped_env.h"

namespace zolt::git {
namespace {

using test::HostileRepo;
using Markers = std::vector<std::string>;

struct ProgramCase {
  std::vector<std::string> args;
  // What runs when the repository's programs are allowed (at least these).
  Markers runs;
  // Whether the run still succeeds with them off.
  bool succeeds_off;
  // An external diff program named by the inherited environment rather than the configuration.
  bool env_external_diff = false;
};

// Order and extra markers do not matter, and an empty wanted list always passes. Rows without
// expected programs are therefore tested only by their run with programs off.
bool contains_all(const Markers& found, const Markers& wanted) {
  return std::all_of(wanted.begin(), wanted.end(),
                     [&](const auto& name) { return std::find(found.begin(), found.end(), name) != found.end(); });
}

// Each git run that would start one of the repository's programs starts none of them with programs
// off, and the data commands still do their work.
TEST(RepositoryPrograms, NoneRunsWhileOffAndEachRunsOtherwise) {
  // A false third field means the command has to fail with programs off. For example, a commit
  // without "-m" needs the editor for its message, and the plain diffs must not succeed quietly
  // without their driver.
  const std::vector<ProgramCase> cases = {
      {{"add", "--", "tracked.txt"}, {"clean", "post-index-change"}, true},
      {{"add", "--renormalize", "--", "proc.proc"}, {"process"}, true},
      {{"restore", "--worktree", "--", "tracked.txt"}, {"smudge"}, true},
      {{"commit", "--quiet", "-a", "-m", "m"}, {"pre-commit", "gpg"}, true},
      {{"commit", "--quiet", "-a"}, {"pre-commit", "editor"}, false},
      {{"diff", "--", "tracked.txt"}, {"diff-driver"}, false},
      {{"diff", "--", "plain.md"}, {"external-diff"}, false},
      {{"diff", "--", "plain.md"}, {"env-external-diff"}, false, true},
      {{"diff", "--no-ext-diff", "--no-textconv"}, {}, true},
      {{"log", "-p", "-1"}, {"textconv"}, false},
      {{"merge-tree", "--write-tree", "main", "other"}, {"merge-driver"}, false},
      {{"fetch", "ssh://localhost/nowhere"}, {"ssh"}, false},
      {{"status", "--porcelain=v2"}, {}, true},
  };
  for (const auto& c : cases) {
    const std::string what = c.args.front() + " " + c.args.back() + (c.env_external_diff ? " (env)" : "");
    for (const bool off : {true, false}) {
      // A new repository for each run keeps markers and staged changes of one run out of the next.
      HostileRepo hostile;
      test::ScopedEnv env;
      if (c.args.back() == "proc.proc") hostile.use_process_filter();
      if (c.env_external_diff) env.set("GIT_EXTERNAL_DIFF", hostile.program("env-external-diff"));
      RepositoryProgramsOff scope(off);
      const auto run = run_git(hostile.path(), c.args);
      // This asks only that git could be run; a failing exit status still counts as a run and is
      // compared below.
      ASSERT_TRUE(run) << what << ": " << app_error_message(run.error());
      if (off) {
        EXPECT_EQ(hostile.markers(), Markers()) << what;
        EXPECT_EQ(run->status.success(), c.succeeds_off) << what << ": " << run->stderr_bytes;
      } else {
        EXPECT_TRUE(contains_all(hostile.markers(), c.runs))
            << what << ": " << testing::PrintToString(hostile.markers());
      }
    }
  }
}

TEST(RepositoryPrograms, CommittedDataIsTheSameWithProgramsOff) {
  HostileRepo hostile;
  RepositoryProgramsOff scope;
  ASSERT_TRUE(git_output(hostile.path(), {"add", "-A", "--", "."}));
  ASSERT_TRUE(git_output(hostile.path(), {"commit", "--quiet", "-m", "restricted"}));
  EXPECT_EQ(git_output(hostile.path(), {"show", "HEAD:tracked.txt"}).value(), "four\n");
  // "%G?" prints N for a commit without a signature, which shows that the signing program was
  // skipped and not merely silent.
  EXPECT_EQ(git_output(hostile.path(), {"log", "-1", "--format=%s%n%G?"}).value(), "restricted\nN\n");
  EXPECT_EQ(git_output(hostile.path(), {"status", "--porcelain"}).value(), "");
  EXPECT_EQ(hostile.markers(), Markers());
}

// A driver name that "-c" cannot carry would stay switched on, so such a run is refused instead.
TEST(RepositoryPrograms, ADriverNameThatCannotBeSwitchedOffRefusesTheRun) {
  HostileRepo hostile;
  // git splits a "-c" argument at its first "=", so "filter.a=b.clean=" would set the key
  // "filter.a" and leave this driver as it was.
  hostile.repo().git({"config", "filter.a=b.clean", hostile.program("odd-clean")});
  hostile.repo().write(".git/info/attributes", "*.txt filter=a=b\n");
  RepositoryProgramsOff scope;
  const auto run = run_git(hostile.path(), {"add", "--", "tracked.txt"});
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().kind(), ErrorKind::Git);
  // The message has to name the key, so the user can find the setting that blocks the run.
  EXPECT_NE(app_error_message(run.error()).find("filter.a=b.clean"), std::string::npos)
      << app_error_message(run.error());
  EXPECT_EQ(hostile.markers(), Markers());
}

TEST(RepositoryPrograms, ScopesNestAndEnd) {
  EXPECT_FALSE(repository_programs_off());
  {
    RepositoryProgramsOff outer;
    {
      // A scope made with false asks for nothing itself and cannot lift what the outer one asked
      // for; allow() below is limited in the same way.
      RepositoryProgramsOff inner(false);
      EXPECT_TRUE(repository_programs_off()) << "an enclosing scope holds";
      inner.allow();
      EXPECT_TRUE(repository_programs_off());
    }
    outer.allow();
    EXPECT_FALSE(repository_programs_off());
    // A scope can be switched back on after allow(). It is left on here so that the last check
    // proves that its end alone lifts the restriction.
    outer.turn_off();
    EXPECT_TRUE(repository_programs_off());
  }
  EXPECT_FALSE(repository_programs_off());
}

}  // namespace
}  // namespace zolt::git
