// Replacing every occurrence of one text by another.
#pragma once

#include <string>
#include <string_view>

namespace zolt::base {

// `text` with each non-overlapping occurrence of `from` (left to right) replaced by `to`; `from` must
// not be empty.
inline std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

}  // namespace zolt::base
