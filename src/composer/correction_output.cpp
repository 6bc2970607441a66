/*
 * Decides whether a verification output can be quoted whole, cuts the end out of one that cannot,
 * and stores the complete text in a file per round. The test and the cut share the same two
 * limits, so text that passes the test comes back unchanged from the cut.
 */
#include "composer/correction_output.h"

#include <fmt/format.h>

#include <algorithm>

#include "composer/agent_folder_file.h"

namespace zolt::composer {

Result<std::string> write_correction_output(const std::string& folder, std::uint32_t round, std::string_view output) {
  return write_agent_folder_file(folder, "brindaxel", fmt::format("round-{}-output.txt", round), output);
}

bool fits_in_a_paste(std::string_view output) {
  return output.size() <= kPastedOutputBytes &&
         static_cast<std::size_t>(std::count(output.begin(), output.end(), '\n')) < kPastedOutputLines;
}

std::string_view last_lines(std::string_view text) {
  std::size_t start = text.size() > kPastedOutputBytes ? text.size() - kPastedOutputBytes : 0;
  // From a line start within the byte limit: the latest ten of them at most.
  std::size_t lines = 0;
  std::size_t at = text.size();
  while (at > start) {
    const std::size_t feed = text.rfind('\n', at - 1);
    if (feed == std::string_view::npos || feed < start) break;
    // What follows the tenth feed from the end holds nine feeds, so the piece answered here passes
    // fits_in_a_paste.
    if (++lines == kPastedOutputLines) return text.substr(feed + 1);
    at = feed;
  }
  if (start == 0) return text;
  const std::size_t line = text.find('\n', start);
  // The byte limit can fall inside a line, so the piece before the next feed is dropped, unless
  // that feed ends the text and nothing would be left.
  if (line != std::string_view::npos && line + 1 < text.size()) return text.substr(line + 1);
  while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
  return text.substr(start);
}

}  // namespace zolt::composer
