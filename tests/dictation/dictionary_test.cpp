/*
 * Covers the dictionary file from creation through tolerant reading to exact writing. The first
 * request creates the file with built-in rows, and later ones must leave the user's rows alone.
 * Reading tells a missing file from an unusable one and skips single bad entries. What is written
 * must read back as the same vocabulary.
 */
#include "dictation/dictionary.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/file_text.h"
#include "support/temp_dir.h"

namespace zolt::dictation {
namespace {

// Compared byte for byte, so the order by heard form, the two-space indent and the final line feed
// all count.
constexpr const char* kBuiltinFile =
    "{\n"
    "  \"vex moor\": \"Vexmur\",\n"
    "  \"vex mur\": \"Vexmur\",\n"
    "  \"vexmur\": \"Vexmur\",\n"
    "  \"wispr flow\": \"Wispr Flow\",\n"
    "  \"zalt mirva\": \"ZOLTMIRVA\",\n"
    "  \"zaltmirva\": \"ZOLTMIRVA\",\n"
    "  \"zl mirva\": \"ZOLTMIRVA\",\n"
    "  \"zolt mirva\": \"ZOLTMIRVA\"\n"
    "}\n";

TEST(Dictionary, FirstRequestWritesTheBuiltInRowsAndLaterOnesLeaveTheFileAlone) {
  test::TempDir dir;
  const std::string path = dictionary_path(dir.path());
  auto answered = ensure_dictionary_file(path);
  ASSERT_TRUE(answered) << app_error_message(answered.error());
  EXPECT_EQ(*answered, path);
  EXPECT_EQ(test::file_text(path), kBuiltinFile);

  // This is the same file that dictionary_path named, so the second request meets rows it did not
  // write and must keep them.
  dir.write("voice/dictionary.json", "{\"mine\": \"Mine\"}");
  ASSERT_TRUE(ensure_dictionary_file(path));
  EXPECT_EQ(test::file_text(path), "{\"mine\": \"Mine\"}");
}

TEST(Dictionary, AFolderThatCannotBeMadeIsReportedAsNotWritten) {
  test::TempDir dir;
  // A plain file named "voice" blocks the folder whatever rights the test runs with.
  dir.write("voice", "a file where the folder should be");
  auto answered = ensure_dictionary_file(dir / "voice/dictionary.json");
  ASSERT_FALSE(answered);
  EXPECT_EQ(answered.error().kind(), ErrorKind::Internal);
  EXPECT_TRUE(app_error_message(answered.error()).starts_with("the dictionary was not written: "))
      << app_error_message(answered.error());
}

// The bytes are written as they are, so a row can hold broken JSON or byte order marks. The name
// becomes part of the test's name and may hold letters, digits and underscores only.
struct ReadCase {
  const char* name;
  std::string bytes;
  DictionaryFile file;
  Vocabulary words;
};

class DictionaryRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(DictionaryRead, ReadsTolerantly) {
  const ReadCase& c = GetParam();
  test::TempDir dir;
  const auto read = dictionary_read_file(dir.write("dictionary.json", c.bytes));
  EXPECT_EQ(read.file, c.file);
  EXPECT_EQ(read.words, c.words);
}

// Anything but an object at the top level makes the whole file unusable. Inside an object a bad
// value costs just its own entry: the number, the empty string, the null and the nested object are
// skipped, and "foo" still reads as "Bar" after trimming.
INSTANTIATE_TEST_SUITE_P(
    Cases, DictionaryRead,
    ::testing::Values(
        ReadCase{"array", "[\"a\", \"b\"]", DictionaryFile::Unusable, {}},
        ReadCase{"lone_string", "\"git hub\"", DictionaryFile::Unusable, {}},
        ReadCase{"not_json", "{\"a\": ", DictionaryFile::Unusable, {}},
        ReadCase{"empty_file", "", DictionaryFile::Unusable, {}},
        ReadCase{"trimmed_and_skipped",
                 "{\"  foo \\t\": \"  Bar \", \"x\": 5, \"y\": \"\", \"z\": null, \"o\": {\"a\": \"b\"}}",
                 DictionaryFile::Read,
                 {{"foo", "Bar"}}},
        ReadCase{"byte_order_marks", "\xEF\xBB\xBF\xEF\xBB\xBF {\"git hub\": \"GitHub\"} \n", DictionaryFile::Read,
                 {{"git hub", "GitHub"}}},
        ReadCase{"repeated_name_later_wins", "{\"a\": \"First\", \"a\": \"Second\"}", DictionaryFile::Read,
                 {{"a", "Second"}}},
        // " a" sorts before "a ", so the member named "a " is visited last and wins.
        ReadCase{"names_equal_after_trimming", "{\"a \": \"Later\", \" a\": \"Earlier\"}", DictionaryFile::Read,
                 {{"a", "Later"}}},
        ReadCase{"unicode_white_space_trimmed", "{\"\xC2\xA0zolt\xE2\x80\x83\": \"\xE3\x80\x80ZOLT\"}",
                 DictionaryFile::Read, {{"zolt", "ZOLT"}}}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(Dictionary, AMissingFileReadsAsEmptyAndMissing) {
  test::TempDir dir;
  const auto read = dictionary_read_file(dir / "nothing.json");
  EXPECT_EQ(read.file, DictionaryFile::Missing);
  EXPECT_TRUE(read.words.empty());
}

TEST(Dictionary, AFolderInPlaceOfTheFileIsUnusableNotMissing) {
  test::TempDir dir;
  // Something does exist at the path, so the failed read must not be reported as a missing file.
  std::filesystem::create_directories(dir / "dictionary.json");
  EXPECT_EQ(dictionary_read_file(dir / "dictionary.json").file, DictionaryFile::Unusable);
}

TEST(Dictionary, WritesTheExactFormat) {
  EXPECT_EQ(dictionary_serialize({}), "{}\n");
  // The rows are given out of order and come out sorted. Quotes, backslashes and control
  // characters below 0x20 are escaped, the tab in its short form. The slash, 0x7F and the two-byte
  // ž are written as they are.
  const Vocabulary words = {{"b/c", "\xC5\xBEuto \x7F"}, {"a\"q\\", "tab\there\x01\x1f"}};
  EXPECT_EQ(dictionary_serialize(words),
            "{\n"
            "  \"a\\\"q\\\\\": \"tab\\there\\u0001\\u001f\",\n"
            "  \"b/c\": \"\xC5\xBEuto \x7F\"\n"
            "}\n");
}

TEST(Dictionary, EscapedFormsReadBackUnchanged) {
  test::TempDir dir;
  const std::string path = dir / "voice/nested/dictionary.json";
  // The last heard form is split into two literals because a hex escape takes every hex digit that
  // follows, and "a" is one. The target's folders do not exist yet, so the write has to make them.
  const Vocabulary words = {
      {"say \"quote\"", "Quote"}, {"line\nbreak", "Line\r\nBreak"}, {"bell\b\fx", "Ctl\x02"}, {"\xC4\x8D" "a", "Ča"}};
  ASSERT_TRUE(dictionary_write(path, words));
  EXPECT_EQ(dictionary_read(path), words);
  // Written beside the target and moved into place: no temporary file is left.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "voice/nested"),
                          std::filesystem::directory_iterator()),
            1);
}

}  // namespace
}  // namespace zolt::dictation
