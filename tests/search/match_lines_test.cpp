// Lines, UTF-16 columns, previews and the limit of one text's matches.
#include <gtest/gtest.h>

#include "search/match_lines.h"

namespace zolt::search {
namespace {

std::vector<SearchMatch> run(SearchQuery query, std::string_view text, std::uint64_t limit = 1000) {
  auto pattern = build_search_regex(query);
  EXPECT_TRUE(pattern.has_value());
  auto matches = match_lines(*pattern, text, limit);
  EXPECT_TRUE(matches.has_value());
  return matches.value_or(std::vector<SearchMatch>{});
}

// Matches as the query's shortcuts find them must equal the reference: the same expression, every
// line searched, nothing known in advance.
void expect_same_as_engine(const SearchQuery& query, std::string_view text) {
  auto pattern = build_search_regex(query);
  ASSERT_TRUE(pattern.has_value());
  const auto fast = match_lines(*pattern, text, 1000);
  ASSERT_TRUE(fast.has_value());
  SearchPattern plain{pattern->regex};
  const auto slow = match_lines(plain, text, 1000);
  ASSERT_TRUE(slow.has_value());
  ASSERT_EQ(fast->size(), slow->size()) << query.pattern;
  for (std::size_t i = 0; i < fast->size(); ++i) {
    EXPECT_EQ((*fast)[i].line, (*slow)[i].line) << query.pattern;
    EXPECT_EQ((*fast)[i].column, (*slow)[i].column) << query.pattern;
    EXPECT_EQ((*fast)[i].length, (*slow)[i].length) << query.pattern;
    EXPECT_EQ((*fast)[i].preview, (*slow)[i].preview) << query.pattern;
  }
}

TEST(MatchLinesTest, TwoMatchesOnOneLine) {
  for (const bool case_sensitive : {false, true}) {
    const auto matches = run({.pattern = "foo", .case_sensitive = case_sensitive}, "foo bar foo");
    ASSERT_EQ(matches.size(), 2u);
    EXPECT_EQ(matches[0].column, 1u);
    EXPECT_EQ(matches[1].column, 9u);
    EXPECT_EQ(matches[1].length, 3u);
    EXPECT_EQ(matches[0].preview, "foo bar foo");
    EXPECT_EQ(matches[0].preview_start, 0u);
    EXPECT_EQ(matches[1].preview_start, 8u);
  }
}

TEST(MatchLinesTest, WindowsLineEndsAndLastLine) {
  auto matches = run({.pattern = "foo"}, "a\r\nxfoo\r\n");
  ASSERT_EQ(matches.size(), 1u);
  EXPECT_EQ(matches[0].line, 2u);
  EXPECT_EQ(matches[0].column, 2u);
  EXPECT_EQ(matches[0].preview, "xfoo");
  // "$" sees the end of the line before a carriage return and line feed.
  matches = run({.pattern = "foo$", .is_regex = true}, "xfoo\r\nfoo\nfoo\r");
  ASSERT_EQ(matches.size(), 2u);
  EXPECT_EQ(matches[0].line, 1u);
  EXPECT_EQ(matches[1].line, 2u);
}

TEST(MatchLinesTest, ColumnsCountUtf16Units) {
  auto matches = run({.pattern = "foo"}, "x\n\xF0\x9F\x98\x80" "foo");
  ASSERT_EQ(matches.size(), 1u);
  EXPECT_EQ(matches[0].line, 2u);
  EXPECT_EQ(matches[0].column, 3u);
  matches = run({.pattern = "é+", .is_regex = true}, "aé😀éé");
  ASSERT_EQ(matches.size(), 2u);
  EXPECT_EQ(matches[1].column, 5u);
  EXPECT_EQ(matches[1].length, 2u);
}

TEST(MatchLinesTest, PreviewAroundAMatchFarIntoALongLine) {
  std::string line(100, 'a');
  line += "NEEDLE";
  line += std::string(300, 'b');
  auto matches = run({.pattern = "NEEDLE", .case_sensitive = true}, line);
  ASSERT_EQ(matches.size(), 1u);
  EXPECT_EQ(matches[0].preview, line.substr(40, 60 + 6 + 120));
  EXPECT_EQ(matches[0].preview_start, 60u);
  // A preview edge inside a character moves back to the character's first byte: 60 bytes before
  // the match fall on the second byte of the euro sign.
  const std::string wide = "x\u20AC" + [] {
    std::string e;
    for (int i = 0; i < 29; ++i) e += "\u00E9";
    return e;
  }() + "NEEDLE";
  matches = run({.pattern = "NEEDLE", .case_sensitive = true}, wide);
  ASSERT_EQ(matches.size(), 1u);
  EXPECT_EQ(matches[0].column, 32u);
  EXPECT_EQ(matches[0].preview, wide.substr(1));
  EXPECT_EQ(matches[0].preview_start, 30u);
}

TEST(MatchLinesTest, EmptyMatchesAndLineFeedsNeverMatch) {
  EXPECT_TRUE(run({.pattern = "x*", .is_regex = true}, "aaa").empty());
  EXPECT_TRUE(run({.pattern = "a\\nb", .is_regex = true}, "a\nb").empty());
  EXPECT_TRUE(run({.pattern = "a\\sb", .is_regex = true}, "a\nb\n").empty());
  EXPECT_EQ(run({.pattern = "x*", .is_regex = true}, "axxb").size(), 1u);
}

TEST(MatchLinesTest, LimitStopsEarly) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "foo\n";
  EXPECT_EQ(run({.pattern = "foo"}, text, 50).size(), 50u);
  EXPECT_TRUE(run({.pattern = "foo"}, text, 0).empty());
}

// Each way of finding candidate lines must give what matching every line on its own gives.
TEST(MatchLinesTest, PrefilteredAndWholeTextSearchesAgreeWithLineByLine) {
  const std::string text =
      "int main() {\r\n  return foo_bar(1);\n}\n// FOO Foo fOo\n\nstruct Foo { int k; };\nKelvin \u212Aelvin\n"
      "α foo\tβ\nend foo";
  const SearchQuery queries[] = {
      {.pattern = "foo"},
      {.pattern = "foo", .case_sensitive = true},
      {.pattern = "foo", .whole_word = true},
      {.pattern = "\\w+_bar", .is_regex = true},
      {.pattern = "Kelvin", .case_sensitive = false},
      {.pattern = "\\p{Greek}", .is_regex = true},
      {.pattern = "[{}]$", .is_regex = true},
      {.pattern = "^\\s*$", .is_regex = true},
      {.pattern = "o\\b", .is_regex = true},
      {.pattern = "(?<=int )\\w+", .is_regex = true},
  };
  for (const auto& query : queries) expect_same_as_engine(query, text);
}

// A whole-word literal is confirmed by the characters around each hit instead of the engine; it
// must find exactly what the engine's "\b" finds, beyond ASCII too (letters, digits and marks of
// other scripts, the Kelvin sign and dotted I under caseless matching) and for literals that start
// or end with a character that is not a word character.
TEST(MatchLinesTest, WholeWordLiteralAgreesWithTheEngine) {
  const std::string text =
      "size_t n; ssize_t m; size_t_x; (size_t) size_t\r\n"
      "ésize_t size_té ١size_t size_t́ 中size_t中  size_t \n"
      "-x a-x b -x- x-x --x\n"
      "foo(bar) foo( (foo( foo(foo(\n"
      "Kit Kit kit KIT İt it IT ıt\n"
      "über ÜBER überall\n"
      "size_tsize_t size_t";
  const SearchQuery queries[] = {
      {.pattern = "size_t", .case_sensitive = true, .whole_word = true},
      {.pattern = "SIZE_T", .whole_word = true},
      {.pattern = "-x", .case_sensitive = true, .whole_word = true},
      {.pattern = "foo(", .case_sensitive = true, .whole_word = true},
      {.pattern = "(foo", .whole_word = true},
      {.pattern = "it", .whole_word = true},
      {.pattern = "kit", .whole_word = true},
      {.pattern = "über", .case_sensitive = true, .whole_word = true},
      {.pattern = "über", .whole_word = true},
  };
  for (const auto& query : queries) expect_same_as_engine(query, text);
  // The plain cases, spelled out: only free-standing words count.
  const auto found = run({.pattern = "size_t", .case_sensitive = true, .whole_word = true}, text);
  ASSERT_GE(found.size(), 4u);
  EXPECT_EQ(found[0].column, 1u);
  EXPECT_EQ(found[1].column, 33u);
}

}  // namespace
}  // namespace zolt::search
