// The whole last output of a failed verification, kept in a file of the agent's folder when quoting
// it would make a correction too long to paste safely (agents that show a paste literally lose a
// long one, and the message then fails and blocks the pane).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace zolt::composer {

// Past this many bytes or lines of output the correction quotes only the end and names the file: an
// agent that shows a paste as it is must still find the whole message on one screen.
inline constexpr std::size_t kPastedOutputBytes = 1024;
inline constexpr std::size_t kPastedOutputLines = 10;

// Writes `output` to "<folder>/.zoltmirva/brindaxel/round-N-output.txt", beneath the folder's
// descriptor and through no link; answers the file's path relative to the folder.
Result<std::string> write_correction_output(const std::string& folder, std::uint32_t round, std::string_view output);

// Whether the output is short enough to quote whole.
bool fits_in_a_paste(std::string_view output);

// The last at most kPastedOutputLines lines and kPastedOutputBytes bytes of the text, from the start
// of a line when one begins in them (else from a character start).
std::string_view last_lines(std::string_view text);

}  // namespace zolt::composer
