/*
 * Checks how a diff is shortened to a byte limit for display. The cut prefers the end of the last
 * whole line, falls back to a whole character when no line ends in time, and reports whether
 * something was dropped. The file count is taken from the full text, so it stays right after a
 * cut.
 */
#include "git/diff_text.h"

#include <gtest/gtest.h>

namespace zolt::git {
namespace {

TEST(CutDiffText, CountsFilesOfTheWholeText) {
  // Only lines that start with diff --git and name something count as files, so the bare header
  // and the line with text before it do not; the carriage return makes no difference.
  const std::string text = "diff --git a/x b/x\n+1\ndiff --git a/y b/y\r\n+2\ndiff --git\nnot diff --git x\n";
  const DiffText whole = cut_diff_text(text, 1000);
  EXPECT_EQ(whole.files, 2u);
  EXPECT_FALSE(whole.truncated);
  EXPECT_EQ(whole.text, text);
  // The first line takes 19 bytes and the second ends at byte 22. A limit of 21 falls inside the
  // second, so the cut goes back to 19, while the count still includes the file that was cut away.
  const DiffText cut = cut_diff_text(text, 21);
  EXPECT_EQ(cut.files, 2u);
  EXPECT_TRUE(cut.truncated);
  EXPECT_EQ(cut.text, "diff --git a/x b/x\n");
}

TEST(CutDiffText, LimitsAndBoundaries) {
  // Where no line feed lies before the limit, the cut must not split a UTF-8 character. With two
  // three-byte characters and a limit of 4, the single byte left of the second is dropped and 3
  // bytes remain.
  const struct {
    std::string text;
    std::size_t limit;
    std::string expected;
    bool truncated;
  } cases[] = {
      {"abc\ndef\n", 8, "abc\ndef\n", false},           // exactly the limit
      {"abc\ndef\nX", 8, "abc\ndef\n", true},           // one byte more: back to the last line end
      {"abcdefgh\n", 4, "abcd", true},                  // no line feed before the cut
      {"ab\xC3\xA9z", 3, "ab", true},                   // a two-byte character straddles the limit
      {"\xE2\x82\xAC\xE2\x82\xAC", 4, "\xE2\x82\xAC", true},
      {"", 0, "", false},
      {"x", 0, "", true},
  };
  for (const auto& c : cases) {
    const DiffText diff = cut_diff_text(c.text, c.limit);
    EXPECT_EQ(diff.text, c.expected) << c.text;
    EXPECT_EQ(diff.truncated, c.truncated) << c.text;
  }
}

TEST(CutDiffText, WorkspaceLimit) {
  std::string text;
  while (text.size() < kWorkspaceDiffLimit) text += "+0123456789abcdef\n";
  // Brings the text to exactly the limit, which leaves the last line unfinished. That still fits;
  // one more line feed goes past the limit, and the cut then drops the unfinished line, so the
  // result is shorter than the limit itself.
  text.resize(kWorkspaceDiffLimit);
  EXPECT_FALSE(cut_diff_text(text, kWorkspaceDiffLimit).truncated);
  const DiffText cut = cut_diff_text(text + "\n", kWorkspaceDiffLimit);
  EXPECT_TRUE(cut.truncated);
  EXPECT_EQ(cut.text.back(), '\n');
  EXPECT_LT(cut.text.size(), kWorkspaceDiffLimit);
  EXPECT_EQ(diff_text_json(cut_diff_text("a", 10)).dump(), R"({"text":"a","truncated":false,"files":0})");
}

}  // namespace
}  // namespace zolt::git
