/*
 * Checks that git_toplevel answers a repeated question without running git, yet gives the new
 * answer once a nearer .git, a removed one or a re-aimed link changes it. CountedGit puts a
 * logging script ahead of the real git on PATH, and lookups() counts the logged top-level
 * questions. It has to be built before the calls it is to count, and it clears remembered answers
 * at both ends so that tests do not share them.
 */
#include "git/toplevel_cache.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "git/queries.h"
#include "support/git_repo.h"
#include "support/scoped_env.h"

namespace zolt::git {
namespace {

namespace fs = std::filesystem;

std::string real(const std::string& path) { return fs::canonical(path).string(); }

// A git on PATH that notes each run in a log and then runs the real one, to count the top-level look-ups.
class CountedGit {
 public:
  CountedGit() {
    const std::string bin = m_dir / "bin";
    fs::create_directories(bin);
    const std::string script = bin + "/git";
    // The real git is run by its full path, as a bare name would find this script again and loop.
    // The stream is a temporary, so the file is closed before the script first runs.
    std::ofstream(script) << "#!/bin/sh\necho \"$*\" >> '" << m_dir.path() << "/log'\nexec /usr/bin/git \"$@\"\n";
    ::chmod(script.c_str(), 0755);
    m_env.set("PATH", bin + ":" + std::getenv("PATH"));
    forget_toplevels();
  }
  ~CountedGit() { forget_toplevels(); }
  // Counts one kind of call; other git runs are logged too but do not match.
  int lookups() const {
    std::ifstream log(m_dir / "log");
    const std::string text{std::istreambuf_iterator<char>(log), {}};
    int count = 0;
    for (std::size_t at = text.find("rev-parse --show-toplevel"); at != std::string::npos;
         at = text.find("rev-parse --show-toplevel", at + 1)) {
      ++count;
    }
    return count;
  }

 private:
  test::TempDir m_dir;
  test::ScopedEnv m_env;
};

TEST(ToplevelCache, AnswersAgainWithoutGitUntilTheRepositoryChanges) {
  CountedGit counted;
  test::GitRepo repo;
  const std::string top = real(repo.path());
  const std::string sub = repo / "sub/dir";
  fs::create_directories(sub);
  EXPECT_EQ(*git_toplevel(sub), top);
  EXPECT_EQ(*git_toplevel(sub), top);
  EXPECT_EQ(counted.lookups(), 1);

  // A repository made between the folder and the old top level takes over.
  test::GitRepo nested(repo / "sub");
  EXPECT_EQ(*git_toplevel(sub), real(repo / "sub"));
  fs::remove_all(repo / "sub/.git");
  EXPECT_EQ(*git_toplevel(sub), top);

  // The top level's .git made anew, then gone.
  fs::remove_all(repo / ".git");
  repo.git({"init", "--quiet"});
  EXPECT_EQ(*git_toplevel(sub), top);
  // The count so far is taken as a baseline, as the steps above may have asked git several times.
  const int before = counted.lookups();
  fs::remove_all(repo / ".git");
  EXPECT_EQ(*git_toplevel(sub), std::nullopt);
  EXPECT_EQ(counted.lookups(), before + 1);
}

TEST(ToplevelCache, AFolderReachedThroughALinkFollowsTheLink) {
  CountedGit counted;
  test::GitRepo first;
  test::GitRepo second;
  test::TempDir links;
  const std::string link = links / "project";
  fs::create_directory_symlink(first.path(), link);
  EXPECT_EQ(*git_toplevel(link), real(first.path()));
  fs::remove(link);
  fs::create_directory_symlink(second.path(), link);
  EXPECT_EQ(*git_toplevel(link), real(second.path()));
}

TEST(ToplevelCache, AnEnvironmentThatMovesGitsSearchIsNotCached) {
  CountedGit counted;
  test::GitRepo repo;
  test::ScopedEnv env;
  // Even a ceiling that shuts out nothing here turns reuse off: two calls, two look-ups.
  env.set("GIT_CEILING_DIRECTORIES", "/nonexistent");
  EXPECT_EQ(*git_toplevel(repo.path()), real(repo.path()));
  EXPECT_EQ(*git_toplevel(repo.path()), real(repo.path()));
  EXPECT_EQ(counted.lookups(), 2);
}

}  // namespace
}  // namespace zolt::git
