// Search and replace: the line procedure, "$" templates, per-file failures and request errors.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/atomic_file.h"
#include "search/replace.h"
#include "support/temp_dir.h"

namespace zolt::search {
namespace {

// Checks replacing in a single text and in files on disk. The text tests go through this helper,
// which builds the pattern, replaces, and returns the new text with the count; templates are
// expanded only when the query is a regular expression. The file tests call replace_in_files on a
// temporary root and then read the files back. They separate two kinds of failure: a bad request
// returns an error and changes nothing, while a file that can't be replaced becomes a path and
// message pair in a successful summary.
std::pair<std::string, std::uint64_t> replace_line(const SearchQuery& query, std::string_view text, std::string_view with) {
  auto pattern = build_search_regex(query);
  EXPECT_TRUE(pattern.has_value());
  auto replaced = replace_in_text(*pattern, text, with, query.is_regex);
  EXPECT_TRUE(replaced.has_value());
  return {replaced->text, replaced->count};
}

TEST(ReplaceTextTest, LineReplacementsAndTemplates) {
  struct Case {
    const char* pattern;
    bool is_regex;
    const char* replacement;
    const char* before;
    const char* after;
    std::uint64_t count;
  };
  // Empty matches are not replaced, so "x*" on "axxb" counts 1 and "^" counts 0. In "$1a" the
  // group name is read as "1a", which does not exist and gives nothing; "${1}a" gives "aa". A
  // group that took no part in the match is empty too, as in "<>" for the first hit of "(a)|(b)".
  // A dollar sign that starts no valid reference stays as text.
  const Case cases[] = {
      {"x*", true, "y", "axxb", "ayb", 1},
      {"^", true, "y", "ab", "ab", 0},
      {"(a)(b)", true, "$2$1", "ab", "ba", 1},
      {"(a)(b)", true, "$$", "ab", "$", 1},
      {"(a)(b)", true, "$1a", "ab", "", 1},
      {"(a)(b)", true, "${1}a", "ab", "aa", 1},
      {"(a)(b)", true, "$9", "ab", "", 1},
      {"ab", false, "$1", "xaby", "x$1y", 1},
      {"(?<first>a)(b)", true, "[$first|${2}|$0]", "ab", "[a|b|ab]", 1},
      {"(a)|(b)", true, "<$2>", "ab", "<><b>", 2},
      {"a", true, "$ ${x $", "a", "$ ${x $", 1},
      {"\\bfoo", true, "bar", "foo foofoo", "bar barfoo", 2},
  };
  for (const auto& c : cases) {
    const auto [after, count] = replace_line({.pattern = c.pattern, .is_regex = c.is_regex, .case_sensitive = true},
                                             c.before, c.replacement);
    EXPECT_EQ(after, c.after) << c.pattern << " with " << c.replacement;
    EXPECT_EQ(count, c.count) << c.pattern << " with " << c.replacement;
  }
}

TEST(ReplaceTextTest, LineEndsAreKeptExactly) {
  // The count of 5 is two in "foo" and one in each of "bo", "x\ro" and "last o". The last line has
  // no line end, and none is added.
  const auto [text, count] = replace_line({.pattern = "o"}, "foo\r\nbo\nx\ro\r\nlast o", "0");
  EXPECT_EQ(text, "f00\r\nb0\nx\r0\r\nlast 0");
  EXPECT_EQ(count, 5u);
  // A carriage return not before a line feed is content and can be matched.
  EXPECT_EQ(replace_line({.pattern = "x\\r", .is_regex = true}, "x\ry\r\n", "-").first, "-y\r\n");
  // The end of a line lies before the carriage return and line feed, so both kinds of line end
  // match and survive.
  EXPECT_EQ(replace_line({.pattern = "y$", .is_regex = true}, "xy\r\nyy\n", "Z").first, "xZ\r\nyZ\n");
}

class ReplaceFilesTest : public ::testing::Test {
 protected:
  // Results are compared as text with the resolved paths, so the root is resolved as well in case
  // the temporary folder is reached through a link.
  std::string root() const { return std::filesystem::canonical(dir.path()).string(); }
  std::string read(const std::string& name) const { return base::read_file(root() + "/" + name).value_or("<missing>"); }

  test::TempDir dir;
};

TEST_F(ReplaceFilesTest, ReplacesEachFileAndReportsFailuresPerFile) {
  dir.write("a.txt", "foo foo\n");
  // The explicit length keeps the zero byte in the file, and that byte makes it binary.
  dir.write("b.bin", std::string("foo\0", 4));
  dir.write("c.txt", "nothing here\n");
  // A byte order mark followed by UTF-16 little-endian text. It has zero bytes like b.bin, but the
  // mark makes it text, and it must be written back in the same encoding.
  dir.write("d.txt", std::string("\xFF\xFE" "f\0o\0o\0\n\0", 10));
  std::filesystem::create_symlink(root() + "/a.txt", root() + "/link.txt");
  std::filesystem::create_directory(root() + "/folder");
  const std::vector<std::string> paths = {root() + "/a.txt", root() + "/b.bin", root() + "/c.txt", root() + "/d.txt",
                                          root() + "/folder", root() + "/link.txt", root() + "/a.txt"};
  auto summary = replace_in_files({root()}, {.pattern = "foo"}, "bar", paths);
  ASSERT_TRUE(summary.has_value()) << app_error_message(summary.error());
  // a.txt is named three times (once through a link) and replaced once.
  EXPECT_EQ(summary->files_changed, 2u);
  // Two hits in a.txt and one in d.txt. The file c.txt has no match, so it counts neither as
  // changed nor as failed.
  EXPECT_EQ(summary->replacements, 3u);
  ASSERT_EQ(summary->failed.size(), 2u);
  // Failures come in the order in which the paths were given.
  EXPECT_EQ(summary->failed[0],
            std::make_pair(root() + "/b.bin", "binary file cannot be opened as text: " + root() + "/b.bin"));
  EXPECT_EQ(summary->failed[1], std::make_pair(root() + "/folder", "invalid input: is a folder: " + root() + "/folder"));
  EXPECT_EQ(read("a.txt"), "bar bar\n");
  EXPECT_EQ(read("c.txt"), "nothing here\n");
  EXPECT_EQ(read("d.txt"), std::string("\xFF\xFE" "b\0a\0r\0\n\0", 10));
  EXPECT_EQ(summary->to_json().dump(),
            R"({"filesChanged":2,"replacements":3,"failed":[[")" + root() + R"(/b.bin","binary file cannot be opened as text: )" +
                root() + R"(/b.bin"],[")" + root() + R"(/folder","invalid input: is a folder: )" + root() + R"(/folder"]]})");
  // Saving must leave no temporary file behind in the folder.
  for (const auto& entry : std::filesystem::directory_iterator(root())) {
    EXPECT_FALSE(entry.path().string().ends_with(".zolt-tmp")) << entry.path();
  }
}

TEST_F(ReplaceFilesTest, ReadOnlyFileIsAFailurePair) {
  dir.write("ro.txt", "foo\n");
  ::chmod((root() + "/ro.txt").c_str(), 0444);
  auto summary = replace_in_files({root()}, {.pattern = "foo"}, "bar", {root() + "/ro.txt"});
  // The request itself succeeds; the read-only file is reported inside the summary and keeps its
  // content.
  ASSERT_TRUE(summary.has_value());
  ASSERT_EQ(summary->failed.size(), 1u);
  EXPECT_EQ(summary->failed[0].second, "i/o error: " + root() + "/ro.txt: file is read-only");
  EXPECT_EQ(read("ro.txt"), "foo\n");
}

// Replacing writes through the workspace's own saving, so a script keeps its permission bits.
TEST_F(ReplaceFilesTest, ReplacedScriptStaysExecutable) {
  dir.write("run.sh", "echo foo\n");
  ::chmod((root() + "/run.sh").c_str(), 0750);
  auto summary = replace_in_files({root()}, {.pattern = "foo"}, "bar", {root() + "/run.sh"});
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(summary->files_changed, 1u);
  EXPECT_EQ(read("run.sh"), "echo bar\n");
  struct stat info {};
  ASSERT_EQ(::stat((root() + "/run.sh").c_str(), &info), 0);
  // The mask drops the file type bits and keeps the permission and special bits. The mode 0750 has
  // to survive the write.
  EXPECT_EQ(info.st_mode & 07777, 0750u);
}

TEST_F(ReplaceFilesTest, RequestErrorsComeBeforeAnyFileIsTouched) {
  dir.write("a.txt", "foo\n");
  test::TempDir outside;
  outside.write("o.txt", "foo\n");
  const std::string outside_path = std::filesystem::canonical(outside.path()).string() + "/o.txt";
  // The good path comes first on purpose: a.txt staying unchanged shows that the paths are checked
  // before the first write.
  auto error = replace_in_files({root()}, {.pattern = "foo"}, "bar", {root() + "/a.txt", outside_path});
  ASSERT_FALSE(error.has_value());
  EXPECT_EQ(error.error().kind(), ErrorKind::OutsideWorkspace);
  EXPECT_EQ(read("a.txt"), "foo\n");
  // A bad path is reported even when the pattern is bad too.
  error = replace_in_files({root()}, {.pattern = ""}, "bar", {root() + "/missing.txt"});
  ASSERT_FALSE(error.has_value());
  EXPECT_EQ(error.error().kind(), ErrorKind::NotFound);
  // Without paths the pattern error comes through, so the pattern is checked even when there is
  // nothing to replace.
  error = replace_in_files({root()}, {.pattern = ""}, "bar", {});
  ASSERT_FALSE(error.has_value());
  EXPECT_EQ(app_error_message(error.error()), "invalid input: search pattern is empty");
  // A valid pattern with no paths is a success with zero counts, not an error.
  auto empty = replace_in_files({root()}, {.pattern = "x"}, "y", {});
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->to_json(), Json::parse(R"({"filesChanged":0,"replacements":0,"failed":[]})"));
}

}  // namespace
}  // namespace zolt::search
