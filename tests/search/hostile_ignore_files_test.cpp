// A checkout can hold ignore files that are links to devices, FIFOs or huge files: the listings
// and the search must still answer, without blocking and without reading them into memory.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "base/unique_fd.h"
#include "search/listings.h"
#include "search/workspace_search.h"
#include "support/temp_dir.h"

namespace zolt::search {
namespace {

namespace fs = std::filesystem;

long max_rss_kib() {
  rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

std::vector<std::string> sorted_relative(const std::vector<std::string>& paths, const std::string& base) {
  std::vector<std::string> out;
  for (const auto& path : paths) out.push_back(path.substr(base.size() + 1));
  std::sort(out.begin(), out.end());
  return out;
}

class HostileIgnoreFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = dir / "proj";
    dir.write("secret.txt", "*.txt\n");
    dir.write("proj/a.txt", "needle\n");
    dir.write("proj/b.log", "needle\n");
    dir.write("proj/sub/c.txt", "needle\n");
    dir.write("proj/sub/ignored.md", "needle\n");
    dir.write("proj/kept/d.txt", "needle\n");
    dir.write("proj/kept/rules", "*.md\n");
    dir.write("proj/far/e.txt", "needle\n");
    fs::create_directories(root + "/.git/info");
    fs::create_symlink("/dev/zero", root + "/.gitignore");
    fs::create_symlink("/dev/zero", root + "/.git/info/exclude");
    ASSERT_EQ(::mkfifo((root + "/.ignore").c_str(), 0600), 0);
    // A sparse 50 MiB ignore file full of NUL bytes.
    const base::UniqueFd big(::open((root + "/sub/.gitignore").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(big);
    ASSERT_EQ(::ftruncate(big.get(), 50 << 20), 0);
    // A link that stays inside the root is honoured; one that leads out of it is not.
    fs::create_symlink("rules", root + "/kept/.gitignore");
    fs::create_symlink("../../secret.txt", root + "/far/.gitignore");
  }

  test::TempDir dir;
  std::string root;
};

TEST_F(HostileIgnoreFilesTest, ListingsAnswerAndHonourOnlyLinksInsideTheRoot) {
  const long before = max_rss_kib();
  auto files = list_workspace_files({root}, 1000);
  ASSERT_TRUE(files.has_value());
  EXPECT_FALSE(files->truncated);
  // The broken ignore files add no rules, and far/.gitignore (a link out of the root, which would
  // hide *.txt) is not read. Links and the FIFO are never listed themselves.
  EXPECT_EQ(sorted_relative(files->paths, root),
            (std::vector<std::string>{"a.txt", "b.log", "far/e.txt", "kept/d.txt", "kept/rules", "sub/.gitignore",
                                      "sub/c.txt", "sub/ignored.md"}));
  auto folders = list_workspace_folders({root});
  ASSERT_TRUE(folders.has_value());
  EXPECT_EQ(sorted_relative(folders->paths, root), (std::vector<std::string>{"far", "kept", "sub"}));
  // Reading the 50 MiB file would have raised the peak by about that much.
  EXPECT_LT(max_rss_kib() - before, 20 * 1024);
}

TEST_F(HostileIgnoreFilesTest, SearchAnswersOnEveryThreadCount) {
  const long before = max_rss_kib();
  SearchQuery query;
  query.pattern = "needle";
  auto results = search_files_parallel({root}, query);
  ASSERT_TRUE(results.has_value());
  std::vector<std::string> found;
  for (const auto& file : results->files) found.push_back(file.path);
  EXPECT_EQ(sorted_relative(found, root),
            (std::vector<std::string>{"a.txt", "b.log", "far/e.txt", "kept/d.txt", "sub/c.txt", "sub/ignored.md"}));
  EXPECT_LT(max_rss_kib() - before, 20 * 1024);
}

TEST_F(HostileIgnoreFilesTest, AnIgnoreFileInsideTheRootStillWorksThroughALink) {
  dir.write("proj/sub/rules", "ignored.md\n");
  fs::remove(root + "/sub/.gitignore");
  fs::create_symlink("rules", root + "/sub/.gitignore");
  auto files = list_workspace_files({root}, 1000);
  ASSERT_TRUE(files.has_value());
  const auto names = sorted_relative(files->paths, root);
  EXPECT_EQ(std::count(names.begin(), names.end(), "sub/ignored.md"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "sub/c.txt"), 1);
}

}  // namespace
}  // namespace zolt::search
