// The walker against ripgrep's file listing on a tree of tricky ignore rules: both must choose the
// same files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <set>

#include "base/process.h"
#include "search/listings.h"
#include "search/workspace_walker.h"
#include "support/temp_dir.h"

namespace zolt::search {
namespace {

using Paths = std::set<std::string>;

// Builds a project full of ignore rules, lists it once with ripgrep and once with the walker, and
// expects equal sets of absolute paths. SetUp writes the tree, rg_files runs the external tool,
// and our_files runs the walker with a chosen number of threads. Sets are used because parallel
// visitors deliver entries in no fixed order. The tests are skipped on machines where ripgrep is
// not found.
class WalkerOracleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp at once, so the tree is not built and the test body does not
    // run.
    if (!base::find_executable("rg", "/usr/bin:/bin:/usr/local/bin")) GTEST_SKIP() << "ripgrep is not installed";
    // Ignore files above the root count too, but a .gitignore only up to the repository's root.
    dir.write(".gitignore", "parentignored.txt\n");
    dir.write(".ignore", "parentignored2.txt\n");
    root = dir / "proj";
    // The rules come with files on both sides of them: "/build" is tied to the root, so
    // sub/build/out.o stays, and "dist/" means folders only, so the file sub/dist stays. The
    // backslashes make "#", "!", a trailing space and "*" plain characters.
    dir.write("proj/.gitignore",
              "*.log\n!keep.log\n/build\ndist/\ndocs/**/*.tmp\n\\#hash\n\\!bang\nspace\\ \n**/gen\nfoo/**\n"
              "# comment\n[abc].cls\nweird[\n*.{bak,old}\nlit\\*star\n  \nmid/*/x.txt\n");
    dir.write("proj/.ignore", "!important.log\nsecret/\n");
    dir.write("proj/.git/info/exclude", "excluded.txt\n");
    dir.write("proj/.git/HEAD", "ref: refs/heads/main\n");
    for (const char* file :
         {"a.log", "keep.log", "important.log", "x.txt", "build/out.o", "sub/build/out.o", "dist/d.js", "sub/dist",
          "docs/a/b/c.tmp", "docs/c.tmp", "docs/c.txt", "#hash", "!bang", "space ", "space", "gen/x", "deep/gen/y",
          "foo/bar", "foo/baz/q", "a.cls", "d.cls", "weird[", "z.bak", "z.old", "z.new", "lit*star", "litxstar",
          "secret/s.txt", "excluded.txt", "sub/excluded.txt", "parentignored.txt", "parentignored2.txt", "mid/a/x.txt", "mid/a/b/x.txt",
          ".env", ".github/workflows/ci.yml", "\xC3\xBCn\xC3\xAF.txt", "sub/a.log", "sub/x.c", "sub/only_here",
          "sub/deeper/only_here", "sub/deeper/x.c", "sub/deeper/.ignore", "sub/deeper/plain.md", "src/m.rs",
          "src/deep/n.rs", "src/deep/t.test.rs", "node_modules/pkg/index.js", "sub/.git"}) {
      dir.write(std::string("proj/") + file, "text\n");
    }
    // A deeper ignore file overrides the ones above it, so a.log comes back inside sub. The rule
    // "/only_here" is tied to sub and leaves sub/deeper/only_here alone.
    dir.write("proj/sub/.gitignore", "!a.log\n*.c\n/only_here\n");
    dir.write("proj/sub/deeper/.ignore", "plain.md\n");
    std::filesystem::create_symlink(root + "/x.txt", root + "/link-to-file");
    std::filesystem::create_symlink(root + "/src", root + "/link-to-dir");
  }

  Paths rg_files(const std::vector<std::string>& globs) {
    base::SpawnOptions options;
    // The walker lists dot files, hence the hidden flag. The last two flags keep the machine's
    // global ignore rules and ripgrep settings from changing the expected result.
    options.argv = {"rg", "--files", "--hidden", "--no-require-git", "--no-ignore-global", "--no-config"};
    for (const auto& glob : globs) {
      options.argv.push_back("-g");
      options.argv.push_back(glob);
    }
    options.argv.push_back("-g");
    options.argv.push_back("!.git");
    options.cwd = root;
    options.stdout_mode = base::Stdio::Pipe;
    auto run = base::run_capture(options, 20'000);
    EXPECT_TRUE(run.has_value());
    Paths out;
    if (!run) return out;
    std::string_view text = run->out;
    while (!text.empty()) {
      const auto end = text.find('\n');
      out.insert(root + "/" + std::string(text.substr(0, end)));
      // The last line may come without a line feed; there is nothing left to cut off then.
      if (end == std::string_view::npos) break;
      text.remove_prefix(end + 1);
    }
    return out;
  }

  Paths our_files(const std::vector<std::string>& include, const std::vector<std::string>& exclude, std::size_t threads) {
    auto walker = WorkspaceWalker::create(root, include, exclude);
    EXPECT_TRUE(walker.has_value());
    Paths out;
    std::mutex mutex;
    // Visitors on several threads fill one shared set, so the insert is done under the mutex. The
    // path is copied into a string that the set owns.
    walker->run_parallel(threads, [&]() -> WalkVisitor {
      return [&](const WalkEntry& entry) {
        if (entry.type == EntryType::File) {
          std::lock_guard lock(mutex);
          out.insert(std::string(entry.path));
        }
        return WalkState::Continue;
      };
    });
    return out;
  }

  test::TempDir dir;
  std::string root;
};

TEST_F(WalkerOracleTest, SameFilesAsRipgrepWithIgnoreFilesOnly) {
  const Paths expected = rg_files({});
  // Two empty sets would be equal, so a ripgrep run that listed nothing must fail here.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(our_files({}, {}, 1), expected);
  EXPECT_EQ(our_files({}, {}, 4), expected);
  auto listing = list_workspace_files({root}, 100'000);
  ASSERT_TRUE(listing.has_value());
  EXPECT_EQ(Paths(listing->paths.begin(), listing->paths.end()), expected);
  // The set comparison above hides duplicates; comparing sizes with the plain list shows them.
  EXPECT_EQ(listing->paths.size(), expected.size()) << "a file was listed twice";
  // A few decisions spelled out, so a shared mistake of both tools would still show.
  EXPECT_TRUE(expected.contains(root + "/keep.log"));
  // The root .gitignore excludes it with "*.log", but the .ignore file next to it takes it back,
  // and .ignore outranks .gitignore.
  EXPECT_TRUE(expected.contains(root + "/important.log"));
  EXPECT_FALSE(expected.contains(root + "/a.log"));
  EXPECT_TRUE(expected.contains(root + "/parentignored.txt"));
  EXPECT_FALSE(expected.contains(root + "/parentignored2.txt"));
  EXPECT_TRUE(expected.contains(root + "/sub/excluded.txt"));  // sub holds its own ".git"
  EXPECT_FALSE(expected.contains(root + "/.git/HEAD"));
  EXPECT_FALSE(expected.contains(root + "/link-to-file"));
}

TEST_F(WalkerOracleTest, SameFilesAsRipgrepWithGlobs) {
  using Globs = std::vector<std::string>;
  const std::pair<Globs, Globs> cases[] = {
      {{"*.log", "src/**"}, {"sub"}},
      {{"*.rs"}, {"*.test.rs"}},
      {{}, {"node_modules", "/build", "docs/"}},
      {{".git/**", "*.txt"}, {}},
      {{"{a,keep}.log"}, {}},
  };
  for (const auto& [include, exclude] : cases) {
    std::vector<std::string> globs = include;
    // Ripgrep takes an exclusion as a glob with "!" in front. Added after the includes it wins:
    // "*.rs" keeps src/m.rs, and "!*.test.rs" then drops src/deep/t.test.rs.
    for (const auto& glob : exclude) globs.push_back("!" + glob);
    const Paths expected = rg_files(globs);
    EXPECT_EQ(our_files(include, exclude, 3), expected) << ::testing::PrintToString(globs);
  }
}

}  // namespace
}  // namespace zolt::search
