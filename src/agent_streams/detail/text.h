// Small text helpers of the stream engine.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zolt::agent_streams::detail {

// The first `count` characters of valid UTF-8 text.
std::string first_characters(std::string_view text, std::size_t count);

// The text decoded lossily and trimmed of white space at both ends.
std::string lossy_trimmed(std::string_view bytes);

}  // namespace zolt::agent_streams::detail
