// Joining texts with a separator.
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

}  // namespace zolt::base
