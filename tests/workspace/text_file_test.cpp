/*
 * Exercises the reading side of text files: decode_text turns bytes into UTF-8 text plus an
 * encoding, encode_text reverses that, and read_text_file adds the size limit and the mapping to
 * application errors. file_stat and the ordering of folder entries are covered as well. Decoding
 * is tested on strings in memory, the rest mostly on real files, links and a pipe in a temporary
 * folder. The exact limits matter, so several tests probe both sides of a boundary.
 */
#include "workspace/text_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"

namespace zolt::workspace {
namespace {

using test::TempDir;

TEST(DecodeText, EncodingsAndVerdicts) {
  struct Case {
    std::string bytes;
    std::optional<TextEncoding> encoding;  // nothing: refused
    std::string text;
    // Compared only for refused rows, so accepted rows can leave the default.
    TextDecodeError error = TextDecodeError::InvalidText;
  };
  // Strings with zero bytes carry an explicit length, or they would end early, and some literals
  // are split so that a following letter is not read as part of a hex escape. In the surrogate row
  // the units D83D and DE00 give 10000 + (3D << 10) + 200 = 1F600 in hex, which is F0 9F 98 80 in
  // UTF-8. A zero after a byte order mark is text, while a lone zero without one looks binary.
  const std::vector<Case> cases = {
      {"", TextEncoding::Utf8, ""},
      {"h\xC3\xA9", TextEncoding::Utf8, "h\xC3\xA9"},
      {"\xEF\xBB\xBF", TextEncoding::Utf8Bom, ""},
      {std::string("\xEF\xBB\xBF" "a\0b", 6), TextEncoding::Utf8Bom, std::string("a\0b", 3)},
      {"\xFF\xFE", TextEncoding::Utf16Le, ""},
      {"\xFE\xFF", TextEncoding::Utf16Be, ""},
      {std::string("\xFF\xFE" "A\0\xAC\x20", 6), TextEncoding::Utf16Le, "A\xE2\x82\xAC"},
      {std::string("\xFE\xFF\0A\x20\xAC", 6), TextEncoding::Utf16Be, "A\xE2\x82\xAC"},
      {std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), TextEncoding::Utf16Le, "\xF0\x9F\x98\x80"},
      {std::string("\xFF\xFE\0\0", 4), TextEncoding::Utf16Le, std::string("\0", 1)},
      {"\xFF\xFE\x41\x00\x42", std::nullopt, ""},                       // odd length
      {std::string("\xFF\xFE\x3D\xD8\x41\x00", 6), std::nullopt, ""},   // high surrogate alone
      {std::string("\xFE\xFF\xDC\x00", 4), std::nullopt, ""},           // low surrogate alone
      {std::string("\0", 1), std::nullopt, "", TextDecodeError::LooksBinary},
      {"\xC3\x28", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    auto got = decode_text(c.bytes);
    if (c.encoding) {
      ASSERT_TRUE(got) << testing::PrintToString(c.bytes);
      EXPECT_EQ(got->encoding, *c.encoding);
      EXPECT_EQ(got->text, c.text);
    } else {
      ASSERT_FALSE(got) << testing::PrintToString(c.bytes);
      EXPECT_EQ(got.error(), c.error);
    }
  }
}

TEST(DecodeText, ZeroByteProbeStopsAt8000) {
  std::string bytes(9000, 'a');
  // Index 7999 is the last of the 8000 probed bytes, and 8000 the first one past them, where a
  // zero is kept as text.
  bytes[7999] = '\0';
  EXPECT_EQ(decode_text(bytes).error(), TextDecodeError::LooksBinary);
  bytes[7999] = 'a';
  bytes[8000] = '\0';
  auto text = decode_text(bytes);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->text[8000], '\0');
  bytes[8000] = 'a';
  // Only the search for zeros stops at 8000. Validity is checked over the whole content, so a bad
  // byte at 8500 is still refused.
  bytes[8500] = '\xFF';
  EXPECT_EQ(decode_text(bytes).error(), TextDecodeError::InvalidText);
}

TEST(EncodeText, RoundTripsEveryEncoding) {
  // Mixes characters of one, three and four UTF-8 bytes; the last one needs a surrogate pair in
  // UTF-16. The CRLF must come back unchanged.
  const std::string text = "A\xE2\x82\xAC\r\n\xF0\x9F\x98\x80";
  for (auto e : {TextEncoding::Utf8, TextEncoding::Utf8Bom, TextEncoding::Utf16Le, TextEncoding::Utf16Be}) {
    auto back = decode_text(encode_text(text, e));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->text, text);
    EXPECT_EQ(back->encoding, e);
  }
  // The mark takes two bytes and the letter two, four in all; only the order within each pair
  // differs in the next check.
  EXPECT_EQ(encode_text("a", TextEncoding::Utf16Le), std::string("\xFF\xFE" "a\0", 4));
  EXPECT_EQ(encode_text("a", TextEncoding::Utf16Be), std::string("\xFE\xFF\0a", 4));
  // Empty text still gets its mark, so a file that was emptied keeps its encoding when read again.
  EXPECT_EQ(encode_text("", TextEncoding::Utf8Bom), "\xEF\xBB\xBF");
}

TEST(ReadTextFile, ReadsAndRefuses) {
  TempDir dir;
  auto crlf = read_text_file(dir.write("crlf.txt", "a\r\nb"));
  ASSERT_TRUE(crlf);
  EXPECT_TRUE(crlf->has_crlf);
  EXPECT_EQ(crlf->size, 4u);
  // A lone \n and a lone \r do not count; has_crlf needs the two side by side.
  EXPECT_FALSE(read_text_file(dir.write("lf.txt", "a\nb\r"))->has_crlf);

  const std::string bin = dir.write("bin", std::string("x\0y", 3));
  EXPECT_EQ(read_text_file(bin).error().kind(), ErrorKind::Binary);
  EXPECT_EQ(app_error_message(read_text_file(bin).error()), "binary file cannot be opened as text: " + bin);
  // The content starts as UTF-16 but has half a unit at the end, which is reported as Encoding,
  // not as Binary.
  const std::string odd = dir.write("odd", "\xFF\xFE\x41\x00\x42");
  EXPECT_EQ(read_text_file(odd).error().kind(), ErrorKind::Encoding);
  EXPECT_EQ(app_error_message(read_text_file(dir.path()).error()), "invalid input: is a folder: " + dir.path());
  EXPECT_EQ(read_text_file(dir / "missing").error().kind(), ErrorKind::NotFound);
}

TEST(ReadTextFile, SizeLimitIsExactAndChecked) {
  TempDir dir;
  // The limit is inclusive: 100 bytes pass a limit of 100 and 101 do not.
  const std::string at = dir.write("at", std::string(100, 'a'));
  const std::string over = dir.write("over", std::string(101, 'a'));
  EXPECT_TRUE(read_text_file(at, 100));
  auto refused = read_text_file(over, 100);
  ASSERT_FALSE(refused);
  EXPECT_EQ(app_error_message(refused.error()), "file is too large to open (101 bytes, limit 100): " + over);
  // The real limit, with a sparse file so the test stays cheap.
  const std::string big = dir / "big";
  // Truncating upwards gives the file its size without writing data. The limit is 50 * 1024 * 1024
  // = 52428800, and the file is one byte longer.
  ASSERT_EQ(::truncate(dir.write("big", "").c_str(), kTextReadLimit + 1), 0);
  EXPECT_EQ(app_error_message(read_text_file(big).error()),
            "file is too large to open (52428801 bytes, limit 52428800): " + big);
}

TEST(ReadTextFile, NeverReadsMoreThanTheLimitFromAGrowingSource) {
  // A FIFO reports size 0 at the check but delivers more: the reader must stop after limit + 1 bytes.
  TempDir dir;
  const std::string fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Holding both ends keeps the pipe open without blocking; its buffer holds what was written.
  const int keep = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(keep, 0);
  const std::string data(1000, 'a');
  ASSERT_EQ(::write(keep, data.data(), data.size()), 1000);
  auto got = read_text_file(fifo, 10);
  ::close(keep);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), ErrorKind::TooLarge);
  // The reader takes 10 + 1 bytes. The eleventh proves the source is too long, so 11 is reported
  // and not the 1000 waiting in the pipe.
  EXPECT_EQ(got.error().size(), 11u);
}
TEST(FileStat, KindsLinksReadonlyAndTimes) {
  TempDir dir;
  const std::string file = dir.write("f", "12345");
  ASSERT_EQ(::symlink(file.c_str(), (dir / "lf").c_str()), 0);
  ASSERT_EQ(::symlink(dir.path().c_str(), (dir / "ld").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", (dir / "dangling").c_str()), 0);
  // Links are followed: the size is that of the five-byte target, not of the link.
  EXPECT_EQ(file_stat(dir / "lf")->size, 5u);
  EXPECT_FALSE(file_stat(dir / "lf")->is_dir);
  EXPECT_TRUE(file_stat(dir / "ld")->is_dir);
  auto dangling = file_stat(dir / "dangling");
  ASSERT_FALSE(dangling);
  EXPECT_EQ(dangling.error().kind(), ErrorKind::NotFound);
  // The error names the link that was asked for, not the missing target.
  EXPECT_EQ(dangling.error().text(), dir / "dangling");
  ::chmod(file.c_str(), 0444);
  // This has to hold for root as well, whom mode 0444 would not stop from writing.
  EXPECT_TRUE(file_stat(file)->readonly);
  ::chmod(file.c_str(), 0200);
  // Mode 0200 cannot be read by its owner, yet it is not read-only, as the flag is about writing
  // alone.
  EXPECT_FALSE(file_stat(file)->readonly);
  // A time before 1970 is negative and has no place in the unsigned result, so it becomes 0
  // instead of wrapping to a huge value.
  const timespec old_times[2] = {{-1000, 0}, {-1000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), old_times, 0), 0);
  EXPECT_EQ(file_stat(file)->modified, 0u);
  // 1 s is 1000 ms and 999,999,999 ns count as 999 ms, rounded down. A full 1,000,000,000 ns is no
  // valid fraction of a second and gives 0.
  EXPECT_EQ(system_time_ms(1, 999'999'999), 1999u);
  EXPECT_EQ(system_time_ms(1, 1'000'000'000), 0u);
}

TEST(CompareDirEntries, FoldersFirstThenCaseless) {
  std::vector<std::pair<std::string, bool>> entries = {{"b.txt", false}, {"A.txt", false}, {"a.txt", false},
                                                       {"zeta", true},   {"\xC3\x89t\xC3\xA9", false}, {"ab", false}};
  // The result is used as "comes before", so it must be a strict order. The folder zeta leads
  // despite its letter, "a.txt" precedes "ab" because '.' sorts below 'b', and the accented name
  // comes after the ASCII ones.
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return compare_dir_entries(a.first, a.second, b.first, b.second);
  });
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.first);
  EXPECT_EQ(names, (std::vector<std::string>{"zeta", "A.txt", "a.txt", "ab", "b.txt", "\xC3\x89t\xC3\xA9"}));
}

}  // namespace
}  // namespace zolt::workspace
