#include "base/unicode.h"

#include <gtest/gtest.h>

#include "base/code_points.h"

namespace zolt::base {
namespace {

constexpr const char* kFffd = "\xEF\xBF\xBD";

TEST(Unicode, LossyReplacesEachInvalidSequenceOnce) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"plain", "plain"},
      {"h\xC3\xA9llo", "h\xC3\xA9llo"},
      {"a\xFF"
       "b",
       std::string("a") + kFffd + "b"},
      // A truncated three-byte sequence is one error, not two.
      {"a\xE2\x82"
       "b",
       std::string("a") + kFffd + "b"},
      // An overlong encoding of '/' is two errors (C0 is never a valid lead).
      {"\xC0\xAF", std::string(kFffd) + kFffd},
      // UTF-16 surrogates encoded in UTF-8 are invalid.
      {"\xED\xA0\x80", std::string(kFffd) + kFffd + kFffd},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"end\xF0\x9F\x98", std::string("end") + kFffd},
  };
  for (const auto& c : cases) EXPECT_EQ(lossy_utf8(c.in), c.out) << c.in;
}

TEST(Unicode, TrimTakesUnicodeWhiteSpaceFromBothEndsOnly) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {" \t\r\n", ""},
      {"plain", "plain"},
      {"  two words \n", "two words"},
      // NO-BREAK SPACE, EM SPACE and IDEOGRAPHIC SPACE are white space; the invalid byte is not.
      {"\xC2\xA0x\xE2\x80\x83", "x"},
      {"\xE3\x80\x80 \xFF \xE3\x80\x80", "\xFF"},
      {"a\xE2\x80\x83"
       "b",
       "a\xE2\x80\x83"
       "b"},
      {" \xF0\x9F\x98\x80 ", "\xF0\x9F\x98\x80"},
      // A cut sequence at the end stays: it is no white space.
      {" x \xE2\x80", "x \xE2\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_unicode_white_space(c.in), c.out) << c.in;
}

TEST(Unicode, IncompleteTailIsKeptBack) {
  EXPECT_EQ(incomplete_utf8_tail("abc"), 0u);
  EXPECT_EQ(incomplete_utf8_tail("ab\xC3"), 1u);
  EXPECT_EQ(incomplete_utf8_tail("ab\xE2\x82"), 2u);
  EXPECT_EQ(incomplete_utf8_tail("ab\xF0\x9F\x98"), 3u);
  EXPECT_EQ(incomplete_utf8_tail("ab\xF0\x9F\x98\x80"), 0u);
  // Bytes that can never become valid are not held back.
  EXPECT_EQ(incomplete_utf8_tail("ab\xFF"), 0u);
  EXPECT_EQ(incomplete_utf8_tail("ab\xE0\x80"), 0u);
}

TEST(Unicode, Utf16LengthCountsSurrogatePairs) {
  EXPECT_EQ(utf16_length("abc"), 3u);
  EXPECT_EQ(utf16_length("\xC3\xA9"), 1u);
  EXPECT_EQ(utf16_length("\xF0\x9F\x98\x80"), 2u);
  EXPECT_TRUE(is_valid_utf8("\xF0\x9F\x98\x80"));
  EXPECT_FALSE(is_valid_utf8("\xF0\x9F\x98"));
}

}  // namespace
}  // namespace zolt::base
