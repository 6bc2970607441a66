// The file and folder listings: depth, skipped names, links, limits and root order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "search/listings.h"
#include "support/temp_dir.h"

namespace zolt::search {
namespace {

// Checks the file, folder and per-root name listings against small trees built in a temporary
// folder. The tests write files, call a listing function on one or more roots, and then compare
// paths, the truncated flag and the JSON text. This helper cuts the root and the slash after it
// from listed paths, so a base must come without a trailing slash and must be a prefix of them. It
// also sorts, which means tests that go through it say nothing about walk order. Order is checked
// where the paths are compared directly.
std::vector<std::string> relative(const PathListing& listing, const std::string& base) {
  std::vector<std::string> out;
  for (const auto& path : listing.paths) out.push_back(path.substr(base.size() + 1));
  std::sort(out.begin(), out.end());
  return out;
}

// Builds one tree and lists it both ways, because the two listings follow different skip rules.
TEST(ListingsTest, FoldersStopAtThreeLevelsAndSkipHiddenAndDependencyFolders) {
  test::TempDir dir;
  // The near misses matter here: "target" is skipped as a folder, while "Target" and "target.old"
  // must stay, so the name is compared whole and by case. This needs a file system that keeps
  // "Target" and "target" apart.
  for (const char* file : {"a/b/c/d/deep.txt", "node_modules/m/x.js", "Target/t.rs", "target.old/t", "target/t",
                           ".github/workflows/ci.yml", "venv/v", "__pycache__/p", "bower_components/b", "src/s.rs"}) {
    dir.write(file, "x");
  }
  std::filesystem::create_symlink(dir / "src", dir / "link-dir");
  std::filesystem::create_symlink(dir / "src/s.rs", dir / "link-file");
  auto folders = list_workspace_folders({dir.path()});
  ASSERT_TRUE(folders.has_value());
  // The folder a/b/c/d is a fourth level and is left out. Sorting is by bytes, which puts "Target"
  // before "a".
  EXPECT_EQ(relative(*folders, dir.path()), (std::vector<std::string>{"Target", "a", "a/b", "a/b/c", "src", "target.old"}));
  EXPECT_FALSE(folders->truncated);

  auto files = list_workspace_files({dir.path()}, 1000);
  ASSERT_TRUE(files.has_value());
  const auto names = relative(*files, dir.path());
  EXPECT_TRUE(std::find(names.begin(), names.end(), "a/b/c/d/deep.txt") != names.end());
  EXPECT_TRUE(std::find(names.begin(), names.end(), ".github/workflows/ci.yml") != names.end());
  EXPECT_TRUE(std::find(names.begin(), names.end(), "node_modules/m/x.js") != names.end());
  EXPECT_TRUE(std::find(names.begin(), names.end(), "link-file") == names.end());
  // Ten files were written and ten come back, so the file listing applies neither the depth limit
  // nor the skipped folder names, and neither link adds an entry.
  EXPECT_EQ(names.size(), 10u);
}

TEST(ListingsTest, LimitsStopTheWalkAndLaterRoots) {
  test::TempDir dir;
  for (int i = 0; i < 20; ++i) dir.write("one/f" + std::to_string(i), "x");
  dir.write("two/g", "x");
  dir.write("three/h", "x");
  // The first root alone has 20 files, so a limit of 10 is used up there and the other two roots
  // add nothing.
  auto files = list_workspace_files({dir / "one", dir / "two", dir / "three"}, 10);
  ASSERT_TRUE(files.has_value());
  EXPECT_EQ(files->paths.size(), 10u);
  EXPECT_TRUE(files->truncated);
  for (const auto& path : files->paths) EXPECT_TRUE(path.starts_with(dir / "one/")) << path;

  // 20 files plus 1 is exactly 21. Reaching the limit with nothing left over does not count as
  // truncated.
  auto exact = list_workspace_files({dir / "one", dir / "two"}, 21);
  ASSERT_TRUE(exact.has_value());
  EXPECT_FALSE(exact->truncated);
  EXPECT_EQ(exact->paths.back(), dir / "two/g");
  // Out-of-range limits are clamped instead of refused: 0 becomes 1, and ten million becomes the
  // maximum.
  EXPECT_EQ(effective_file_limit(0), 1u);
  EXPECT_EQ(effective_file_limit(std::nullopt), kFileListDefaultLimit);
  EXPECT_EQ(effective_file_limit(10'000'000), kFileListMaxLimit);

  // Five folders below the root fit a limit of 5, so the root itself is not counted. A limit of 4
  // cuts one off.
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
    // The text form must equal the library's dump byte for byte: no indentation, non-ASCII
    // characters left unescaped, and quotes, backslashes and line feeds escaped.
    EXPECT_EQ(file_listing_json_text(listing).text,
              file_listing_json(listing).dump(-1, ' ', false, Json::error_handler_t::replace));
  }
}

// The names form holds the same files in the same order as the paths, split by root.
TEST(ListingsTest, NamesAreThePathsBelowEachRoot) {
  test::TempDir dir;
  for (int i = 0; i < 12; ++i) dir.write("one/d" + std::to_string(i % 3) + "/f" + std::to_string(i), "x");
  dir.write("three/h", "x");
  dir.write("one/bad\xff\xfename", "x");
  std::filesystem::create_directories(dir / "two");
  const std::vector<std::string> roots{dir / "one", dir / "two", dir / "three"};
  // The tree holds 12 + 1 + 1 = 14 files, so the limits stand for plenty of room, an exact fit and
  // a cut inside the first root.
  for (const std::uint64_t limit : {std::uint64_t{100}, std::uint64_t{14}, std::uint64_t{5}}) {
    auto paths = list_workspace_files(roots, limit);
    auto names = list_workspace_file_names(roots, limit);
    ASSERT_TRUE(paths.has_value() && names.has_value());
    EXPECT_EQ(names->truncated, paths->truncated) << limit;
    EXPECT_EQ(names->roots, roots);
    // A root without files still has its own entry, which keeps names and roots matched by index.
    ASSERT_EQ(names->names.size(), roots.size());
    std::vector<std::string> joined;
    for (std::size_t r = 0; r < roots.size(); ++r) {
      std::string_view text = names->names[r];
      while (!text.empty()) {
        // Names are separated by a zero byte with none after the last one, so both minimums are
        // needed to end the loop at the end of the text.
        const auto end = std::min(text.find('\0'), text.size());
        joined.push_back(roots[r] + "/" + std::string(text.substr(0, end)));
        text.remove_prefix(std::min(text.size(), end + 1));
      }
    }
    EXPECT_EQ(joined, paths->paths) << limit;
  }
  auto all = list_workspace_file_names(roots, 100);
  ASSERT_TRUE(all.has_value());
  // The two invalid bytes turn into one replacement character each.
  EXPECT_NE(all->names[0].find("bad\xef\xbf\xbd\xef\xbf\xbdname"), std::string::npos);
  EXPECT_EQ(all->names[1], "");
  EXPECT_EQ(all->names[2], "h");
  // The length of 7 is given because a plain C string would end at the embedded zero byte.
  const NameListing listing{{"/r", "/s"}, {std::string("a\0b/\"q\"", 7), ""}, true};
  EXPECT_EQ(file_names_json_text(listing).text, R"({"roots":["/r","/s"],"names":["a\u0000b/\"q\"",""],"truncated":true})");
  EXPECT_EQ(Json::parse(file_names_json_text(listing).text)["names"][0], std::string("a\0b/\"q\"", 7));
}

TEST(ListingsTest, EmptyRoot) {
  test::TempDir dir;
  auto files = list_workspace_files({dir.path()}, 10);
  ASSERT_TRUE(files.has_value());
  // An empty result must be an empty array, not null or a missing field.
  EXPECT_EQ(file_listing_json(*files), (Json{{"files", Json::array()}, {"truncated", false}}));
  EXPECT_EQ(file_listing_json_text(*files).text, R"({"files":[],"truncated":false})");
  auto folders = list_workspace_folders({dir.path()});
  ASSERT_TRUE(folders.has_value());
  EXPECT_EQ(folder_listing_json(*folders), (Json{{"folders", Json::array()}, {"truncated", false}}));
}

}  // namespace
}  // namespace zolt::search
