/*
 * Reads a regex pattern as text, without compiling it, and reports whether it holds a "$", whether
 * looks_beyond_line found nothing, and the longest run of plain characters collected.
 * analyse_regex walks the top level only: skip_group and skip_class jump over groups and classes,
 * which end the current run. Where the walk gives up, the literal is left empty while the two
 * flags keep their values.
 */
#include "search/detail/required_literal.h"

#include <vector>

namespace zolt::search::detail {

namespace {

bool is_ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Takes the length of a UTF-8 character from its first byte. A stray byte or a sequence cut short
// by the end counts as 1, so callers move on and stay inside the text.
std::size_t char_length(std::string_view text, std::size_t pos) {
  const auto byte = static_cast<unsigned char>(text[pos]);
  std::size_t length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
  return pos + length > text.size() ? 1 : length;
}

// Skips a "[...]" class starting at `pos` (at the "["); npos when it never closes.
std::size_t skip_class(std::string_view p, std::size_t pos) {
  std::size_t i = pos + 1;
  if (i < p.size() && p[i] == '^') ++i;
  if (i < p.size() && p[i] == ']') ++i;  // a "]" first is literal
  while (i < p.size()) {
    if (p[i] == '\\') {
      // After a trailing backslash this steps past the end; the loop then stops and the class
      // counts as never closed.
      i += 2;
    } else if (p.substr(i, 2) == "[:") {
      // The "]" of a named class such as "[:alpha:]" must not end the outer class. Without a ":]"
      // the "[" is an ordinary character.
      const std::size_t end = p.find(":]", i + 2);
      i = end == std::string_view::npos ? i + 1 : end + 2;
    } else if (p[i] == ']') {
      return i + 1;
    } else {
      ++i;
    }
  }
  return std::string_view::npos;
}

// Skips a group starting at `pos` (at the "("); npos when it never closes.
std::size_t skip_group(std::string_view p, std::size_t pos) {
  // Nested groups raise the depth, so only the matching ")" ends the skip: "(a(b)c)d" from 0 gives
  // 7, the position of "d".
  int depth = 0;
  std::size_t i = pos;
  while (i < p.size()) {
    const char c = p[i];
    if (c == '\\') {
      i += 2;
    } else if (c == '[') {
      // Parentheses inside a class are plain characters and must not change the depth.
      i = skip_class(p, i);
      if (i == std::string_view::npos) return i;
    } else if (c == '(') {
      ++depth;
      ++i;
    } else if (c == ')') {
      --depth;
      ++i;
      if (depth == 0) return i;
    } else {
      ++i;
    }
  }
  return std::string_view::npos;
}

// Whether the text holds constructs that see beyond a line, or that a whole-file search could
// settle differently: look-around and other "(?" forms except plain and named groups, verbs,
// possessive repetition, and the subject-edge escapes.
bool looks_beyond_line(std::string_view p) {
  // Classes are not told apart here, so "[(*]" also gives true.
  for (std::size_t i = 0; i < p.size(); ++i) {
    const char c = p[i];
    if (c == '\\' && i + 1 < p.size()) {
      const char d = p[i + 1];
      if (d == 'z' || d == 'Z' || d == 'A' || d == 'G' || d == 'K' || d == 'Q') return true;
      // The escaped character is stepped over, so "\(" opens no group here.
      ++i;
      // Braces of an escape such as \p{Greek} are not a repetition.
      if (i + 1 < p.size() && p[i + 1] == '{') {
        const std::size_t end = p.find('}', i + 1);
        if (end == std::string_view::npos) return true;
        i = end;
      }
      continue;
    }
    if (c == '(' && i + 1 < p.size() && (p[i + 1] == '*')) return true;
    if (c == '(' && i + 1 < p.size() && p[i + 1] == '?') {
      const std::string_view rest = p.substr(i + 2);
      // Lets "(?:", "(?P<name>" and "(?<name>" through; "(?<=" and "(?<!" are look-behind and are
      // not plain.
      const bool plain = rest.starts_with(':') || rest.starts_with("P<") ||
                         (rest.size() >= 2 && rest[0] == '<' && rest[1] != '=' && rest[1] != '!');
      if (!plain) return true;
    }
    if ((c == '*' || c == '+' || c == '?' || c == '}') && i + 1 < p.size() && p[i + 1] == '+') return true;
  }
  return false;
}

}  // namespace

RegexShape analyse_regex(std::string_view p) {
  RegexShape shape;
  // A "$" counts wherever it stands, even escaped or inside a class.
  shape.uses_dollar = p.find('$') != std::string_view::npos;
  shape.whole_text_safe = !looks_beyond_line(p);

  std::string best;
  std::string run;
  std::vector<std::size_t> starts;  // where each character of `run` begins
  // Only a longer run replaces the best one, so the earliest of equal length stays.
  const auto flush = [&] {
    if (run.size() > best.size()) best = run;
    run.clear();
    starts.clear();
  };
  // Removes a whole character, however many bytes it has, so no part of a UTF-8 sequence is left
  // in the run.
  const auto drop_last = [&] {
    if (starts.empty()) return;
    run.resize(starts.back());
    starts.pop_back();
  };
  const auto give_up = [&] {
    shape.required_literal.clear();
    return shape;
  };
  std::size_t i = 0;
  while (i < p.size()) {
    const char c = p[i];
    if (c == '(') {
      // Inline options such as "(?i)" change what follows; give up on them entirely.
      if (p.substr(i, 2) == "(?" && !(p.substr(i, 3) == "(?:")) return give_up();
      // Text inside a group is not used: "(foo)bar" gives "bar".
      i = skip_group(p, i);
      if (i == std::string_view::npos) return give_up();
      flush();
    } else if (c == '[') {
      i = skip_class(p, i);
      if (i == std::string_view::npos) return give_up();
      flush();
    } else if (c == '|' || c == ')') {
      // Groups have been jumped over, so a "|" here splits the whole pattern and neither side is
      // certain to occur. A ")" here has no opening.
      return give_up();
    } else if (c == '.' || c == '^' || c == '$') {
      flush();
      ++i;
    } else if (c == '*' || c == '?' || c == '{') {
      // Before "*" or "?" the last character may be absent, so "colou?r" keeps "colo" and goes on
      // with "r" as a new run.
      drop_last();
      flush();
      ++i;
    } else if (c == '+') {
      // The character before "+" occurs at least once and stays in the run, but it may repeat, so
      // what follows starts a new one: "ab+c" gives "ab".
      flush();
      ++i;
    } else if (c == '\\') {
      if (i + 1 >= p.size()) return give_up();
      const char d = p[i + 1];
      // An escaped sign stands for itself, so "a\.b" gives "a.b".
      if (!is_ascii_alnum(d)) {
        const std::size_t length = char_length(p, i + 1);
        starts.push_back(run.size());
        run.append(p.substr(i + 1, length));
        i += 1 + length;
        continue;
      }
      // These escapes stand for a kind of character or a position, not for one fixed character, so
      // the run ends.
      if (std::string_view("wWdDsShHvVRXbB").find(d) != std::string_view::npos) {
        flush();
        i += 2;
      } else if (d == 'p' || d == 'P') {
        flush();
        i += 2;
        // Steps over both forms, "\p{Greek}" and "\pL".
        if (i < p.size() && p[i] == '{') {
          const std::size_t end = p.find('}', i);
          if (end == std::string_view::npos) return give_up();
          i = end + 1;
        } else if (i < p.size()) {
          i += 1;
        }
      } else {
        // Other escaped letters and digits, such as "\n", "\x41" or the back reference "\1", are
        // not worked out.
        return give_up();
      }
    } else {
      const std::size_t length = char_length(p, i);
      starts.push_back(run.size());
      run.append(p.substr(i, length));
      i += length;
    }
  }
  flush();
  shape.required_literal = std::move(best);
  return shape;
}

}  // namespace zolt::search::detail
