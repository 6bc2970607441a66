// The file and folder listings: depth, skipped names, links, limits and root order.
#include <gtest/gtest.h>

#include <filesystem>

#include "search/listings.h"
#include "support/temp_dir.h"

namespace zolt::search {
namespace {

std::vector<std::string> relative(const PathListing& listing, const std::string& base) {
  std::vector<std::string> out;
  for (const auto& path : listing.paths) out.push_back(path.substr(base.size() + 1));
  std::sort(out.begin(), out.end());
  return out;
}

TEST(ListingsTest, FoldersStopAtThreeLevelsAndSkipHiddenAndDependencyFolders) {
  test::TempDir dir;
  for (const char* file : {"a/b/c/d/deep.txt", "node_modules/m/x.js", "Target/t.rs", "target.old/t", "target/t",
                           ".github/workflows/ci.yml", "venv/v", "__pycache__/p", "bower_components/b", "src/s.rs"}) {
    dir.write(file, "x");
  }
  std::filesystem::create_symlink(dir / "src", dir / "link-dir");
  std::filesystem::create_symlink(dir / "src/s.rs", dir / "link-file");
  auto folders = list_workspace_folders({dir.path()});
  ASSERT_TRUE(folders.has_value());
  EXPECT_EQ(relative(*folders, dir.path()), (std::vector<std::string>{"Target", "a", "a/b", "a/b/c", "src", "target.old"}));
  EXPECT_FALSE(folders->truncated);

  auto files = list_workspace_files({dir.path()}, 1000);
  ASSERT_TRUE(files.has_value());
  const auto names = relative(*files, dir.path());
  EXPECT_TRUE(std::find(names.begin(), names.end(), "a/b/c/d/deep.txt") != names.end());
  EXPECT_TRUE(std::find(names.begin(), names.end(), ".github/workflows/ci.yml") != names.end());
  EXPECT_TRUE(std::find(names.begin(), names.end(), "node_modules/m/x.js") != names.end());
  EXPECT_TRUE(std::find(names.begin(), names.end(), "link-file") == names.end());
  EXPECT_EQ(names.size(), 10u);
}

TEST(ListingsTest, LimitsStopTheWalkAndLaterRoots) {
  test::TempDir dir;
  for (int i = 0; i < 20; ++i) dir.write("one/f" + std::to_string(i), "x");
  dir.write("two/g", "x");
  dir.write("three/h", "x");
  auto files = list_workspace_files({dir / "one", dir / "two", dir / "three"}, 10);
  ASSERT_TRUE(files.has_value());
  EXPECT_EQ(files->paths.size(), 10u);
  EXPECT_TRUE(files->truncated);
  for (const auto& path : files->paths) EXPECT_TRUE(path.starts_with(dir / "one/")) << path;

  auto exact = list_workspace_files({dir / "one", dir / "two"}, 21);
  ASSERT_TRUE(exact.has_value());
  EXPECT_FALSE(exact->truncated);
  EXPECT_EQ(exact->paths.back(), dir / "two/g");
  EXPECT_EQ(effective_file_limit(0), 1u);
  EXPECT_EQ(effective_file_limit(std::nullopt), kFileListDefaultLimit);
  EXPECT_EQ(effective_file_limit(10'000'000), kFileListMaxLimit);

  for (int i = 0; i < 5; ++i) dir.write("dirs/d" + std::to_string(i) + "/x", "x");
  auto folders = list_workspace_folders({dir / "dirs"}, 5);
  ASSERT_TRUE(folders.has_value());
  EXPECT_FALSE(folders->truncated);
  folders = list_workspace_folders({dir / "dirs"}, 4);
  ASSERT_TRUE(folders.has_value());
  EXPECT_TRUE(folders->truncated);
  EXPECT_EQ(folders->paths.size(), 4u);
}

TEST(ListingsTest, ListingTextIsTheDocumentsText) {
  const PathListing listings[] = {{{"/r/a", "/r/quote\"d", "/r/back\\slash", "/r/new\nline", "/r/ünï"}, false},
                                  {{"/r/only"}, true}};
  for (const auto& listing : listings) {
    EXPECT_EQ(file_listing_json_text(listing).text,
              file_listing_json(listing).dump(-1, ' ', false, Json::error_handler_t::replace));
  }
}

TEST(ListingsTest, EmptyRoot) {
  test::TempDir dir;
  auto files = list_workspace_files({dir.path()}, 10);
  ASSERT_TRUE(files.has_value());
  EXPECT_EQ(file_listing_json(*files), (Json{{"files", Json::array()}, {"truncated", false}}));
  EXPECT_EQ(file_listing_json_text(*files).text, R"({"files":[],"truncated":false})");
  auto folders = list_workspace_folders({dir.path()});
  ASSERT_TRUE(folders.has_value());
  EXPECT_EQ(folder_listing_json(*folders), (Json{{"folders", Json::array()}, {"truncated", false}}));
}

}  // namespace
}  // namespace zolt::search
