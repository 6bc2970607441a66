/*
 * Chooses one line out of a program's error output by scanning from the newest line back, in
 * passes that ask for less each time. Small row tests first rule out lines that only show where a
 * failure was, so a word such as "error" inside a source excerpt or a backtrace frame does not
 * win. Nothing is kept between calls.
 */
#include "agent_streams/error_line.h"

#include <string_view>

#include "agent_streams/detail/text.h"

namespace zolt::agent_streams {

namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool contains_word_error(std::string_view line) {
  std::string lower(line);
  for (char& c : lower) c = ascii_lower(c);
  return lower.find("error") != std::string::npos || lower.find("fatal") != std::string::npos ||
         lower.find("panicked") != std::string::npos;
}

// "2 | [broken" and "| ^": the excerpt of a file that a parser error shows under its message.
bool is_excerpt_row(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && is_ascii_digit(line[i])) ++i;
  while (i < line.size() && line[i] == ' ') ++i;
  // "2 | [broken" passes the digit and the space and stops at the bar; "2 files" stops at "f" and
  // is no excerpt.
  return i < line.size() && line[i] == '|';
}

// "12: <unknown>" and "Stack backtrace:": where the failure was, not what it was.
bool is_backtrace_row(std::string_view line) {
  if (line.starts_with("Stack backtrace") || line.starts_with("stack backtrace")) return true;
  std::size_t i = 0;
  while (i < line.size() && is_ascii_digit(line[i])) ++i;
  // At least one digit is required, so a line that merely starts with a colon is not taken for a
  // frame.
  return i > 0 && i < line.size() && line[i] == ':';
}

bool reads_as_words(std::string_view line) {
  if (is_excerpt_row(line) || is_backtrace_row(line)) return false;
  for (char c : line) {
    if (is_ascii_letter(c)) return true;
  }
  return false;
}

std::string cut(std::string_view text, std::size_t max_characters) {
  return detail::first_characters(text, max_characters);
}

}  // namespace

std::string informative_error_line(const std::vector<std::string>& lines, std::size_t max_characters) {
  if (lines.empty()) return {};
  for (std::size_t i = lines.size(); i-- > 0;) {
    const std::string& line = lines[i];
    if (!reads_as_words(line) || !contains_word_error(line)) continue;
    // A heading says what failed; the line under it says why.
    if (line.ends_with(':') && i + 1 < lines.size() && reads_as_words(lines[i + 1])) {
      // With "Error loading config.toml:" followed by "2 | [broken", the second line is an
      // excerpt, so the heading is returned alone below.
      return cut(line + " " + lines[i + 1], max_characters);
    }
    return cut(line, max_characters);
  }
  for (std::size_t i = lines.size(); i-- > 0;) {
    if (reads_as_words(lines[i])) return cut(lines[i], max_characters);
  }
  return cut(lines.back(), max_characters);
}

}  // namespace zolt::agent_streams
