/*
 * Shortens text at character boundaries and turns raw bytes into trimmed, valid UTF-8.
 */
#include "agent_streams/detail/text.h"

#include "base/code_points.h"
#include "base/unicode.h"

namespace zolt::agent_streams::detail {

std::string first_characters(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t taken = 0; taken < count && pos < text.size(); ++taken) {
    // A step of at least one byte keeps the loop advancing even if the sequence length comes back
    // as zero.
    pos += std::max<std::size_t>(1, base::utf8_sequence_length(text, pos));
  }
  return std::string(text.substr(0, std::min(pos, text.size())));
}

std::string lossy_trimmed(std::string_view bytes) {
  const std::string text = base::lossy_utf8(bytes);
  return std::string(base::trim_unicode_white_space(text));
}

}  // namespace zolt::agent_streams::detail
