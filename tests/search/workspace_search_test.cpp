// The workspace search on small trees: skipped files, the cap, ordering and globs.
#include <gtest/gtest.h>

#include <filesystem>

#include "search/workspace_search.h"
#include "support/temp_dir.h"

namespace zolt::search {
namespace {

Result<SearchResults> search(const std::vector<std::string>& roots, SearchQuery query, std::size_t threads = 0) {
  return search_files_parallel(roots, query, threads);
}

// Keeps the order of the results, so comparing the returned vector checks the sorting as well as
// the set of files.
std::vector<std::string> paths_of(const SearchResults& results) {
  std::vector<std::string> out;
  for (const auto& file : results.files) out.push_back(file.path);
  return out;
}

TEST(WorkspaceSearchTest, SkipsBinaryOversizedUndecodableAndLinkedFiles) {
  test::TempDir dir;
  dir.write("text.txt", "find me\n");
  // The length 8 takes in the final NUL after the seven characters of "find me". Without it the
  // string would end before the NUL and the file would be ordinary text.
  dir.write("binary.bin", std::string("find me\0", 8));
  dir.write("latin1.txt", "find me \xE9\n");
  // FF FE is the UTF-16 little-endian byte order mark. The literal is split after it so that the
  // hex escape does not swallow the 'f'. The 16 bytes are 2 for the mark and 7 characters of 2
  // bytes each.
  dir.write("utf16.txt", std::string("\xFF\xFE" "f\0i\0n\0d\0 \0m\0e\0", 16));
  // 7 bytes of text plus kSearchFileLimit - 7 newlines make exactly the limit, which is still
  // searched. The next file is one byte longer and is skipped.
  dir.write("exact.txt", "find me" + std::string(kSearchFileLimit - 7, '\n'));
  dir.write("over.txt", "find me" + std::string(kSearchFileLimit - 6, '\n'));
  // The target holds a match, so following the link would add a fourth file to the results.
  std::filesystem::create_symlink(dir / "text.txt", dir / "link.txt");
  auto results = search({dir.path()}, {.pattern = "find"});
  ASSERT_TRUE(results.has_value());
  EXPECT_EQ(paths_of(*results), (std::vector<std::string>{dir / "exact.txt", dir / "text.txt", dir / "utf16.txt"}));
  EXPECT_EQ(results->files_searched, 3u);
  EXPECT_EQ(results->total_matches, 3u);
  EXPECT_FALSE(results->truncated);
}

TEST(WorkspaceSearchTest, CapHoldsExactlyWithManyWorkers) {
  test::TempDir dir;
  for (int i = 0; i < 60; ++i) dir.write("f" + std::to_string(i) + ".txt", "foo foo foo\nfoo\n");
  // With four matches in each file, all three caps end partway through one: 7 is one whole file
  // and three more matches, 50 is twelve files and two more.
  for (const std::uint64_t cap : {1u, 7u, 50u}) {
    auto results = search({dir.path()}, {.pattern = "foo", .max_results = cap}, 12);
    ASSERT_TRUE(results.has_value());
    std::uint64_t listed = 0;
    for (const auto& file : results->files) {
      // A worker that finds the cap used up must not leave a file without matches in the list.
      EXPECT_FALSE(file.matches.empty());
      listed += file.matches.size();
    }
    EXPECT_EQ(results->total_matches, cap);
    EXPECT_EQ(listed, cap);
    EXPECT_TRUE(results->truncated);
  }
  // 0 is raised to 1; exactly as many matches as the cap is still truncated.
  auto one = search({dir.path()}, {.pattern = "foo", .max_results = 0});
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(one->total_matches, 1u);
  // 60 files with 4 matches each make 240, so this cap is reached by the last match. With 241 one
  // place stays free, and that is what leaves truncated false.
  auto all = search({dir.path()}, {.pattern = "foo", .max_results = 240});
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(all->total_matches, 240u);
  EXPECT_TRUE(all->truncated);
  auto under = search({dir.path()}, {.pattern = "foo", .max_results = 241});
  ASSERT_TRUE(under.has_value());
  EXPECT_FALSE(under->truncated);
}

TEST(WorkspaceSearchTest, OneFileWithMoreMatchesThanTheCap) {
  test::TempDir dir;
  std::string text;
  for (int i = 0; i < 200; ++i) text += "x foo\n";
  dir.write("big.txt", text);
  auto results = search({dir.path()}, {.pattern = "foo", .max_results = 50});
  ASSERT_TRUE(results.has_value());
  ASSERT_EQ(results->files.size(), 1u);
  EXPECT_EQ(results->files[0].matches.size(), 50u);
  EXPECT_EQ(results->files[0].matches.back().line, 50u);
  EXPECT_EQ(results->total_matches, 50u);
  EXPECT_TRUE(results->truncated);
}

TEST(WorkspaceSearchTest, FilesSortIgnoringCaseAcrossRoots) {
  test::TempDir dir;
  dir.write("b/x.txt", "hit\n");
  dir.write("A/y.txt", "hit\n");
  dir.write("A/Readme.md", "hit\n");
  dir.write("A/README.md", "hit\n");
  // The roots are given with b first, yet the files under A must come first: the order is made
  // over all the paths, not root by root.
  auto results = search({dir / "b", dir / "A"}, {.pattern = "hit"});
  ASSERT_TRUE(results.has_value());
  const auto paths = paths_of(*results);
  ASSERT_EQ(paths.size(), 4u);
  EXPECT_EQ(paths.back(), dir / "b/x.txt");
  // The two readme files take the first two places. They need a file system that tells case apart,
  // and their order between themselves is left open.
  EXPECT_EQ(paths[2], dir / "A/y.txt");
  const auto json = results->to_json();
  EXPECT_EQ(json.begin().key(), "files");
  // Line and column count from 1 but previewStart from 0, and the preview leaves out the newline.
  EXPECT_EQ(json["files"][0]["matches"][0],
            (Json{{"line", 1}, {"column", 1}, {"length", 3}, {"preview", "hit"}, {"previewStart", 0}}));
}

TEST(WorkspaceSearchTest, GlobsChooseFilesAndBadGlobsAreRefused) {
  test::TempDir dir;
  for (const char* file : {"a.ts", "a.test.ts", "README.md", "src/deep/x.ts", "build/b.ts", "sub/build/c.ts", "app.log",
                           ".git/config.ts"}) {
    dir.write(file, "hit\n");
  }
  // Has no "hit" in it, so the ignore file itself cannot turn up in the results.
  dir.write(".gitignore", "*.log\n");
  const auto run = [&](std::vector<std::string> include, std::vector<std::string> exclude) {
    auto results = search({dir.path()}, {.pattern = "hit", .include = include, .exclude = exclude});
    EXPECT_TRUE(results.has_value());
    std::vector<std::string> names;
    // The extra 1 drops the slash after the folder.
    for (const auto& path : paths_of(*results)) names.push_back(path.substr(dir.path().size() + 1));
    return names;
  };
  using Names = std::vector<std::string>;
  // Spaces around a glob are trimmed, and a glob without a slash matches at any depth, as
  // src/deep/x.ts shows.
  EXPECT_EQ(run({"  *.ts  "}, {"*.test.ts"}), (Names{"a.ts", "build/b.ts", "src/deep/x.ts", "sub/build/c.ts"}));
  // The leading slash ties the glob to the root: build/b.ts goes, sub/build/c.ts stays.
  EXPECT_EQ(run({"*.ts"}, {"/build"}), (Names{"a.test.ts", "a.ts", "src/deep/x.ts", "sub/build/c.ts"}));
  // Naming the file with an include glob brings it back although .gitignore lists it.
  EXPECT_EQ(run({"*.log"}, {}), (Names{"app.log"}));
  // A blank include counts as none, so .gitignore applies again and app.log is missing here.
  EXPECT_EQ(run({" "}, {"*.ts"}), (Names{"README.md"}));
  // Unlike an ignored file, the .git folder stays out even when an include glob names it.
  EXPECT_EQ(run({".git/**"}, {}), Names{});

  auto bad = search({dir.path()}, {.pattern = "hit", .include = {"src/[a-"}});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().text(), "bad include glob 'src/[a-': unclosed character class; missing ']'");
  bad = search({dir.path()}, {.pattern = "hit", .exclude = {"{a,{b}}"}});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().text(), "bad exclude glob '{a,{b}}': nested alternate groups are not allowed");
  // Both the pattern and the glob are bad; the error for the pattern is the one reported.
  bad = search({dir.path()}, {.pattern = "", .include = {"src/[a-"}});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().text(), "search pattern is empty");
}

}  // namespace
}  // namespace zolt::search
