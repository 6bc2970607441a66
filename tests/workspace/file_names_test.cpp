/*
 * Covers the rules for new file names and the helpers that look up, remove and trash entries. The
 * lookups and the removal work on the directory entry, not on what a link leads to: a dangling
 * link exists, and removing a link to a folder leaves that folder alone. The trash test points
 * XDG_DATA_HOME at a temporary directory for the length of the call.
 */
#include "workspace/file_names.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace zolt::workspace {
namespace {

using test::TempDir;

TEST(CheckFileName, RulesInOrder) {
  struct Case {
    std::string name;
    std::string reason;  // empty: accepted
  };
  // A name may break several rules, and the first one in order is reported: "CON." fails for its
  // final dot, not as a device name. Length counts bytes, so 128 two-byte characters make 256 and
  // are refused. Device names are compared without regard to case and up to the first dot:
  // "nul.tar.gz" is refused, while "con .txt" keeps its space and passes.
  const std::vector<Case> cases = {
      {"", "name is empty"},
      {"   ", "name is empty"},
      {"\xC2\xA0\xC2\xA0", "name is empty"},
      {".", "reserved name"},
      {"..", "reserved name"},
      {"...", "ends with a space or dot"},
      {std::string(255, 'a'), ""},
      {std::string(256, 'a'), "longer than 255 bytes"},
      {[] { std::string s; for (int i = 0; i < 128; ++i) s += "\xC3\xA9"; return s; }(), "longer than 255 bytes"},
      {"a:b", "contains ':'"},
      {"a\tb", "contains '\\t'"},
      {"a\x07", "contains '\\u{7}'"},
      {"a\x1b", "contains '\\u{1b}'"},
      {"a\\b", "contains '\\\\'"},
      {"a\"b", "contains '\\\"'"},
      {"x/y", "contains '/'"},
      {"a\xC2\xA0", ""},
      {"con", "reserved device name on Windows"},
      {"Con.txt", "reserved device name on Windows"},
      {"nul.tar.gz", "reserved device name on Windows"},
      {"lpt9", "reserved device name on Windows"},
      {"CON.", "ends with a space or dot"},
      {"COM0", ""},
      {"LPT10", ""},
      {"aux-file", ""},
      {"con .txt", ""},
      {"  leading", ""},
  };
  for (const auto& c : cases) {
    auto got = check_file_name(c.name);
    if (c.reason.empty()) {
      EXPECT_TRUE(got) << c.name;
      continue;
    }
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(app_error_message(got.error()), "invalid input: invalid name '" + c.name + "': " + c.reason);
  }
}

TEST(RemovePath, NeverFollowsLinks) {
  TempDir dir;
  const std::string outside = dir / "outside";
  dir.write("outside/keep.txt", "keep");
  dir.write("tree/a/b/c.txt", "c");
  ASSERT_EQ(::symlink(outside.c_str(), (dir / "tree/a/to-outside").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", (dir / "tree/dangling").c_str()), 0);
  ASSERT_EQ(::symlink(outside.c_str(), (dir / "link-to-folder").c_str()), 0);

  ASSERT_TRUE(remove_path(dir / "link-to-folder"));
  EXPECT_FALSE(entry_exists(dir / "link-to-folder"));
  ASSERT_TRUE(remove_path(dir / "tree"));
  EXPECT_FALSE(entry_exists(dir / "tree"));
  // Two links led to this folder, one removed directly and one inside the tree; following either
  // would have deleted the file.
  EXPECT_TRUE(std::filesystem::exists(outside + "/keep.txt"));
  EXPECT_EQ(remove_path(dir / "tree").error().kind(), ErrorKind::NotFound);
}

TEST(EntryLookups, ExistsParentAndSameEntry) {
  TempDir dir;
  dir.write("Readme.md", "r");
  ASSERT_EQ(::symlink("nowhere", (dir / "dangling").c_str()), 0);
  EXPECT_TRUE(entry_exists(dir / "dangling"));
  EXPECT_FALSE(entry_exists(dir / "none"));
  const std::string real = std::filesystem::canonical(dir.path()).string();
  // Only the parent has to exist, not the entry itself.
  EXPECT_EQ(canonical_parent(dir / "anything").value(), real);
  EXPECT_FALSE(canonical_parent(dir / "missing/x"));
  EXPECT_TRUE(is_same_entry(dir / "Readme.md", dir / "Readme.md"));
  // On this case-sensitive file system README.md is another name; the folder does not hold it, so a
  // rename that only changes case is recognised as the same entry.
  EXPECT_TRUE(is_same_entry(dir / "Readme.md", dir / "README.md"));
  dir.write("README.md", "other");
  EXPECT_FALSE(is_same_entry(dir / "Readme.md", dir / "README.md"));
  // "b.md" is absent as well, but it differs in more than case, so absence alone does not make two
  // names the same entry.
  EXPECT_FALSE(is_same_entry(dir / "Readme.md", dir / "b.md"));
}

TEST(MoveToTrash, FailureLeavesEntryAndSaysWhy) {
  auto got = move_to_trash("/proc/definitely-not-here");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), ErrorKind::Internal);
  // rfind from position 0 tests for a prefix; the reason after it depends on the system.
  EXPECT_EQ(got.error().text().rfind("could not move to Recycle Bin: ", 0), 0u);
}

TEST(MoveToTrash, MovesIntoTheUserTrash) {
  TempDir home;
  const char* old_data = std::getenv("XDG_DATA_HOME");
  ::setenv("XDG_DATA_HOME", home.path().c_str(), 1);
  const std::string file = home.write("work/gone.txt", "bye");
  auto got = move_to_trash(file);
  // Restored before the result is looked at, since GTEST_SKIP returns at once and later tests in
  // this process would keep the temporary path.
  if (old_data) ::setenv("XDG_DATA_HOME", old_data, 1);
  else ::unsetenv("XDG_DATA_HOME");
  if (!got) GTEST_SKIP() << "no usable trash here: " << got.error().text();
  EXPECT_FALSE(entry_exists(file));
}

}  // namespace
}  // namespace zolt::workspace
