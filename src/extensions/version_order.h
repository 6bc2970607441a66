// The order of extension versions: numeric dot-separated components, then pre-release tags.
#pragma once

#include <compare>
#include <string_view>

namespace zolt::extensions {

// A total order: components compared as numbers (a missing or unreadable one counts as 0), then a
// version without a "-tag" above the same core with one, then tags byte by byte.
std::strong_ordering version_compare(std::string_view a, std::string_view b);

}  // namespace zolt::extensions
