// A diff text cut to a byte limit at a line end, with the number of files in the whole diff.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.h"

namespace zolt::git {

// The size of the source-control view's diff answer.
inline constexpr std::size_t kWorkspaceDiffLimit = 61'440;

struct DiffText {
  std::string text;
  bool truncated = false;
  std::uint32_t files = 0;
};

// The text whole when it fits `limit` bytes; else cut at the limit, moved back to a character
// boundary and then to just after the last line feed before the cut, if any. `files` counts the lines
// of the whole text that begin with "diff --git ".
DiffText cut_diff_text(std::string_view text, std::size_t limit);

// {"text", "truncated", "files"} in this order.
Json diff_text_json(const DiffText& diff);

}  // namespace zolt::git
