// Joining texts with a separator, and cutting a text at one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zolt::base {

inline std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += separator;
    out += items[i];
  }
  return out;
}

// The pieces of `text` between `separator`s, empty ones included: "a::b" gives "a", "", "b", and an
// empty text one empty piece. The pieces point into `text`.
inline std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

}  // namespace zolt::base
