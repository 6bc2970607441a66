// Trimming of Unicode white space from both ends of a text.
#pragma once

#include <string_view>

namespace zolt::search::detail {

// `text` without the characters of Unicode's White_Space property at either end.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace zolt::search::detail
