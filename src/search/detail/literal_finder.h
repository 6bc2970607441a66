// Finds a literal in a text fast: two rare bytes of the literal are compared sixteen positions at a
// time and only their common hits are checked in full. Caseless finding uses only the characters
// whose case variants are the ASCII pair itself, so a hit is exact for them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zolt::search::detail {

class LiteralFinder {
 public:
  // A finder for `literal`, or for its longest stretch that caseless matching allows; nothing when
  // no usable stretch exists.
  static std::optional<LiteralFinder> create(std::string_view literal, bool caseless);

  // The position of the first occurrence at or after `from`, or npos.
  std::size_t find(std::string_view text, std::size_t from) const;

  std::size_t size() const { return m_needle.size(); }

 private:
  bool verify(const char* at) const;

  std::string m_needle;  // lower-cased when caseless
  bool m_caseless = false;
  std::size_t m_first = 0, m_second = 0;                    // offsets of the two rare bytes
  unsigned char m_first_lo = 0, m_first_hi = 0, m_second_lo = 0, m_second_hi = 0;  // their two cases
};

// The number of line feeds in `text`.
std::size_t count_line_feeds(std::string_view text);

}  // namespace zolt::search::detail
