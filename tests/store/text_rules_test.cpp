/*
 * Runs the store's text rules over tables of input and expected result: bookmark labels, search
 * patterns, export file names, the hotkey setting and the counting of code points. Characters
 * outside ASCII are spelled as UTF-8 bytes, which shows where a limit counts characters and not
 * bytes. The functions under test are called directly, without a database or files.
 */
#include <gtest/gtest.h>

#include "base/code_points.h"
#include "store/bookmarks.h"
#include "store/export_name.h"
#include "store/hotkey_choice.h"

namespace zolt::store {
namespace {

// Repeats a whole piece, so a multi-byte character counts once per repetition: C3 A9 taken 200
// times is 400 bytes but 200 characters.
std::string repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(BookmarkLabel, TrimsUnicodeWhiteSpaceAndRefusesMultiLine) {
  const std::string ideographic_space = "\xE3\x80\x80", nbsp = "\xC2\xA0";
  // An empty stored means the label is refused. Trimming comes before the checks, so a newline at
  // the end is dropped while one inside refuses the label, and 200 two-byte characters still fit.
  // U+2028 (E2 80 A8) inside a label is accepted, unlike U+0085.
  const struct {
    std::string label;
    std::optional<std::string> stored;
  } cases[] = {
      {"  two words \t", "two words"},
      {nbsp + ideographic_space + "x" + nbsp, "x"},
      {" " + repeat("\xC3\xA9", 200) + "\n ", repeat("\xC3\xA9", 200)},
      {repeat("a", 201), std::nullopt},
      {"   ", std::nullopt},
      {"", std::nullopt},
      {"a\tb", std::nullopt},
      {"a\nb", std::nullopt},
      {"a\xC2\x85"
       "b",
       std::nullopt},
      {"a\xE2\x80\xA8"
       "b",
       "a\xE2\x80\xA8"
       "b"},
  };
  for (const auto& c : cases) {
    const auto result = check_bookmark_label(c.label);
    if (c.stored) {
      ASSERT_TRUE(result.has_value()) << c.label;
      EXPECT_EQ(*result, *c.stored);
    } else {
      ASSERT_FALSE(result.has_value()) << c.label;
      EXPECT_EQ(app_error_message(result.error()),
                "invalid input: a bookmark needs a one-line label of at most 200 characters");
    }
  }
}

TEST(BookmarkSearch, LikePatternEscapesItsWildcards) {
  EXPECT_EQ(bookmark_like_pattern(""), "%%");
  // A blank search is trimmed to nothing and leaves two wildcards, which match any text.
  EXPECT_EQ(bookmark_like_pattern("   "), "%%");
  EXPECT_EQ(bookmark_like_pattern(" a_b "), "%a\\_b%");
  // The backslash makes the typed percent sign literal; the one after it is the wildcard that
  // closes the pattern.
  EXPECT_EQ(bookmark_like_pattern("50%"), "%50\\%%");
  // A typed backslash is doubled, or it would escape the character after it.
  EXPECT_EQ(bookmark_like_pattern("c:\\dir"), "%c:\\\\dir%");
}

TEST(ExportName, CleaningAndFilters) {
  // Forbidden characters go first, then the name is cut to 120 characters. The last case depends
  // on that order: 116 x, a slash and .txt- lose the slash, leaving 121 characters, and the cut
  // takes just the dash. A cut that removes the extension leaves no filter either.
  const struct {
    std::string name;
    std::string cleaned;
    std::optional<std::string> filter;
  } cases[] = {
      {"a/b: c.md", "ab c.md", "md"},
      {"", "", std::nullopt},
      {"///:::", "", std::nullopt},
      {"R\xC3\xA9sum\xC3\xA9 \xD0\xB4\xD0\xB0 \xE6\x97\xA5\xE6\x9C\xAC \xE2\x85\xA2 \xC2\xBD.json",
       "R\xC3\xA9sum\xC3\xA9 \xD0\xB4\xD0\xB0 \xE6\x97\xA5\xE6\x9C\xAC \xE2\x85\xA2 \xC2\xBD.json", "json"},
      {"tab\there\"q'.txt", "tabhereq.txt", "txt"},
      {"notes.MD", "notes.MD", std::nullopt},
      {"notes.markdown", "notes.markdown", std::nullopt},
      {"notes.md ", "notes.md ", std::nullopt},
      {"no extension", "no extension", std::nullopt},
      {repeat("x", 130) + ".md", repeat("x", 120), std::nullopt},
      {repeat("x", 117) + ".md", repeat("x", 117) + ".md", "md"},
      {repeat("x", 116) + "/.txt-", repeat("x", 116) + ".txt", "txt"},
  };
  for (const auto& c : cases) {
    const std::string cleaned = clean_export_name(c.name);
    EXPECT_EQ(cleaned, c.cleaned) << c.name;
    // The filter is taken from the cleaned name and compares exactly, so MD in capitals or a blank
    // after md gives none.
    EXPECT_EQ(export_filter_extension(cleaned), c.filter) << c.name;
  }
}

TEST(HotkeyChoice, SettingSelectsTheChord) {
  const struct {
    std::optional<Json> value;
    HotkeyChord chord;
    const char* name;
  } cases[] = {
      {Json("off"), HotkeyChord::Off, "off"},
      {Json("ctrl+win"), HotkeyChord::CtrlWin, "ctrl+win"},
      {Json("ctrl+shift+space"), HotkeyChord::CtrlShiftSpace, "ctrl+shift+space"},
      {Json("Ctrl+Win"), HotkeyChord::CtrlShiftWin, "ctrl+shift+win"},
      {Json(1), HotkeyChord::CtrlShiftWin, "ctrl+shift+win"},
      {std::nullopt, HotkeyChord::CtrlShiftWin, "ctrl+shift+win"},
  };
  // A different spelling, a value that is no string and a missing setting all end at
  // ctrl+shift+win.
  for (const auto& c : cases) {
    EXPECT_EQ(hotkey_chord_from_setting(c.value), c.chord);
    EXPECT_EQ(hotkey_chord_name(c.chord), c.name);
  }
}

TEST(CodePoints, CountsScalarValues) {
  // One, two, three and four bytes: ten bytes in all, but four characters.
  EXPECT_EQ(base::code_point_count("a\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80"), 4u);
  // U+200B is not white space in Unicode, so trimming stops at it and the blanks inside stay.
  EXPECT_EQ(base::trim_unicode_white_space("\xE2\x80\x8B x \xE2\x80\x8B"), "\xE2\x80\x8B x \xE2\x80\x8B");
}

}  // namespace
}  // namespace zolt::store
