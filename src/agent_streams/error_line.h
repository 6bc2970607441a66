// Picks the line of a program's standard error that best says why it failed, for the one-line error
// a chat turn ends with.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zolt::agent_streams {

// A kept standard-error line is cut to this many characters.
inline constexpr std::size_t kErrorLineCharacters = 300;
// How many of the latest non-blank standard-error lines a session keeps to choose from.
inline constexpr std::size_t kRecentErrorLines = 40;

// From the latest non-blank lines (trimmed, oldest first): the last line that names an error, joined
// to the line after it when it ends in ":" (a heading such as "Error loading config.toml:"); else the
// last line that reads as words; else the last line. Source excerpts ("2 | [broken"), caret rows
// ("|   ^"), rules and backtrace frames are never chosen while a better line exists. Nothing for no lines.
// The answer is cut to `max_characters`.
std::string informative_error_line(const std::vector<std::string>& lines, std::size_t max_characters);

}  // namespace zolt::agent_streams
