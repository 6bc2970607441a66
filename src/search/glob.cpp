/*
 * Turns a .gitignore line into globs and matches relative paths against them. parse_line strips
 * the line's markers into flags, rewrites the rest so that its anchoring is explicit, and has
 * Parser produce one token list per expanded alternative. Each list becomes a Glob, with a
 * shortcut shape where comparing the last path component is enough. matches uses that shape or
 * falls back to the backtracking match_from, while index_key derives from the same tokens a cheap
 * fact for preselecting globs.
 */
#include "search/glob.h"

#include "base/unicode.h"

#include <fmt/format.h>

#include <algorithm>

namespace zolt::search {

namespace {

using Token = Glob::Token;
using TokenKind = Glob::TokenKind;
using Tokens = std::vector<Token>;

// Decodes the UTF-8 character at `pos` (a byte that is not a valid start counts as itself).
char32_t next_char(std::string_view text, std::size_t& pos) {
  const auto byte = static_cast<unsigned char>(text[pos]);
  // The lead byte alone sets the length, and a sequence that would run past the end is read as a
  // single byte.
  std::size_t length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
  if (pos + length > text.size()) length = 1;
  char32_t value = length == 1 ? byte : byte & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) value = (value << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3F);
  pos += length;
  return value;
}

// Literals are stored per byte, so a two-byte character becomes two tokens and match_from can
// compare without decoding.
void append_literal_char(Tokens& tokens, std::string_view text, std::size_t start, std::size_t end) {
  for (std::size_t i = start; i < end; ++i) tokens.push_back(Token{TokenKind::Literal, text[i]});
}

// Parser for the glob syntax: "*", "?", "**" as a whole path component, "[...]" classes, "{a,b}"
// alternatives (not nested) and backslash escapes. Produces the alternatives already expanded.
class Parser {
 public:
  explicit Parser(std::string_view glob) : m_glob(glob) {}

  // Collects plain runs and groups in m_sequence and multiplies them out at the end. The position
  // and the sequence are not reset, so a Parser serves for one call.
  std::expected<std::vector<Tokens>, std::string> parse() {
    m_alternatives.clear();
    while (m_pos < m_glob.size()) {
      const std::size_t start = m_pos;
      const char c = m_glob[m_pos++];
      if (c == '?') {
        current().push_back(Token{TokenKind::Any});
      } else if (c == '*') {
        parse_star(start);
      } else if (c == '[') {
        if (auto failed = parse_class(); !failed.empty()) return std::unexpected(failed);
      } else if (c == '{') {
        if (m_in_alternation) return std::unexpected(std::string("nested alternate groups are not allowed"));
        m_in_alternation = true;
        // Opens the first alternative at once, and each "," opens another. "{a,}" therefore yields
        // "a" and an empty alternative.
        m_alternatives.emplace_back();
      } else if (c == '}' && m_in_alternation) {
        m_in_alternation = false;
        m_sequence.push_back(Piece{{}, std::move(m_alternatives)});
        m_alternatives.clear();
      } else if (c == '}') {
        return std::unexpected(std::string("unopened alternate group; missing '{' (maybe escape '}' with '[}]'?)"));
      } else if (c == ',' && m_in_alternation) {
        m_alternatives.emplace_back();
      } else if (c == '\\') {
        if (m_pos >= m_glob.size()) return std::unexpected(std::string("dangling '\\'"));
        // An escape covers a whole character: next_char is called just to find where it ends, and
        // its bytes are then added as literals.
        std::size_t next = m_pos;
        next_char(m_glob, next);
        append_literal_char(current(), m_glob, m_pos, next);
        m_pos = next;
      } else {
        // A character beyond ASCII arrives here byte by byte. Its bytes are 0x80 or above, so none
        // is mistaken for a syntax character.
        current().push_back(Token{TokenKind::Literal, c});
      }
    }
    if (m_in_alternation) {
      return std::unexpected(std::string("unclosed alternate group; missing '}' (maybe escape '{' with '[{]'?)"));
    }
    return expand();
  }

 private:
  // An empty `alternatives` marks a plain run; current() and expand() both depend on that.
  struct Piece {
    Tokens tokens;                     // a plain run, or
    std::vector<Tokens> alternatives;  // one alternation group
  };

  // The token list being filled: the open alternative inside a group, otherwise the last plain
  // run, with a new run started after a finished group. Adding a piece or an alternative can
  // invalidate the reference.
  Tokens& current() {
    if (m_in_alternation) return m_alternatives.back();
    if (m_sequence.empty() || !m_sequence.back().alternatives.empty()) m_sequence.emplace_back();
    return m_sequence.back().tokens;
  }

  // Inside a group just the current alternative counts. An empty run, which current() may have
  // added a moment ago, does not count as a token.
  bool have_tokens() {
    if (m_in_alternation) return !m_alternatives.back().empty();
    for (const auto& piece : m_sequence) {
      if (!piece.tokens.empty() || !piece.alternatives.empty()) return true;
    }
    return false;
  }

  // `start` is the index of the first "*", and m_pos is already past it. A "**" that does not fill
  // a whole path component is reduced to a plain "*".
  void parse_star(std::size_t start) {
    const bool prev_is_separator = start > 0 && m_glob[start - 1] == '/';
    if (m_pos >= m_glob.size() || m_glob[m_pos] != '*') {
      current().push_back(Token{TokenKind::ZeroOrMore});
      return;
    }
    ++m_pos;  // the second '*'
    auto& tokens = current();
    if (!have_tokens()) {
      if (m_pos < m_glob.size() && m_glob[m_pos] != '/') {
        tokens.push_back(Token{TokenKind::ZeroOrMore});
        return;
      }
      tokens.push_back(Token{TokenKind::RecursivePrefix});
      if (m_pos < m_glob.size()) ++m_pos;  // the '/'
      return;
    }
    const bool after_open = m_in_alternation && (m_prev_raw(start) == ',' || m_prev_raw(start) == '{');
    if (!prev_is_separator && !after_open) {
      tokens.push_back(Token{TokenKind::ZeroOrMore});
      return;
    }
    bool is_suffix = false;
    if (m_pos >= m_glob.size()) {
      is_suffix = true;
    } else if (m_in_alternation && (m_glob[m_pos] == ',' || m_glob[m_pos] == '}')) {
      is_suffix = true;
    } else if (m_glob[m_pos] == '/') {
      // The "/" after "**" belongs to the recursive token, just as the one before it does.
      ++m_pos;
    } else {
      tokens.push_back(Token{TokenKind::ZeroOrMore});
      return;
    }
    // The token before "**" (the separator) becomes part of the recursive token, unless it is a
    // recursive token itself.
    if (!tokens.empty()) {
      const TokenKind last = tokens.back().kind;
      if (last == TokenKind::RecursivePrefix || last == TokenKind::RecursiveSuffix) return;
      tokens.pop_back();
    }
    tokens.push_back(Token{is_suffix ? TokenKind::RecursiveSuffix : TokenKind::RecursiveZeroOrMore});
  }

  char m_prev_raw(std::size_t star_start) const { return star_start > 0 ? m_glob[star_start - 1] : '\0'; }

  // Returns an error text, or "" when the class was read.
  std::string parse_class() {
    Token token{TokenKind::Class};
    if (m_pos < m_glob.size() && (m_glob[m_pos] == '!' || m_glob[m_pos] == '^')) {
      token.negated = true;
      ++m_pos;
    }
    // Directly after "[" or "[!", both "]" and "-" are ordinary members, so "[]a]" matches "]" or
    // "a".
    bool first = true;
    bool in_range = false;
    for (;;) {
      if (m_pos >= m_glob.size()) return "unclosed character class; missing ']'";
      const char32_t c = next_char(m_glob, m_pos);
      if (c == ']' && !first) break;
      // For "[a-z]", "a" adds the range a to a, "-" sets in_range, and "z" moves the upper end. In
      // "[+--]" the second "-" is itself the upper end.
      if (c == '-' && !first) {
        if (in_range) {
          auto& range = token.ranges.back();
          range.second = '-';
          if (range.second < range.first) return range_error(range);
          in_range = false;
        } else {
          in_range = true;
        }
      } else if (in_range) {
        // There is a range to extend here, because in_range is set only after the first member has
        // been added.
        auto& range = token.ranges.back();
        range.second = c;
        if (range.second < range.first) return range_error(range);
        in_range = false;
      } else {
        token.ranges.emplace_back(c, c);
      }
      first = false;
    }
    // A "-" just before the closing bracket had no upper end, so it becomes a member: "[a-]"
    // matches "a" or "-".
    if (in_range) token.ranges.emplace_back('-', '-');
    current().push_back(std::move(token));
    return {};
  }

  static std::string range_error(const std::pair<char32_t, char32_t>& range) {
    std::string a, b;
    base::append_utf8(a, range.first);
    base::append_utf8(b, range.second);
    return fmt::format("invalid range; '{}' > '{}'", a, b);
  }

  // Builds the product of the groups, keeping their order: "{a,b}c{d,e}" gives "acd", "ace", "bcd"
  // and "bce".
  std::expected<std::vector<Tokens>, std::string> expand() {
    // Starts with one empty list, since the product needs something to extend.
    std::vector<Tokens> out(1);
    for (const auto& piece : m_sequence) {
      if (piece.alternatives.empty()) {
        for (auto& tokens : out) tokens.insert(tokens.end(), piece.tokens.begin(), piece.tokens.end());
        continue;
      }
      // Tested before the lists are built, to bound memory. Twelve two-way groups give exactly
      // 4096 and pass; a thirteenth is refused.
      if (out.size() * piece.alternatives.size() > 4096) {
        return std::unexpected(std::string("too many alternatives"));
      }
      std::vector<Tokens> next;
      for (const auto& head : out) {
        for (const auto& tail : piece.alternatives) {
          Tokens joined = head;
          joined.insert(joined.end(), tail.begin(), tail.end());
          next.push_back(std::move(joined));
        }
      }
      out = std::move(next);
    }
    return out;
  }

  // A view, so the text must outlive the parser.
  std::string_view m_glob;
  std::size_t m_pos = 0;
  bool m_in_alternation = false;
  std::vector<Piece> m_sequence;
  // The group being read; it moves into m_sequence at its "}".
  std::vector<Tokens> m_alternatives;
};

bool class_matches(const Token& token, char32_t c) {
  bool found = false;
  for (const auto& [low, high] : token.ranges) {
    if (c >= low && c <= high) {
      found = true;
      break;
    }
  }
  // Negation flips the result: "[!a]" against "b" finds no range, and false != true gives a match.
  return found != token.negated;
}

// Backtracking match of tokens[t..] against path[p..]. Globs are short, so plain recursion is enough.
bool match_from(const Tokens& tokens, std::size_t t, std::string_view path, std::size_t p) {
  // Tokens with a single way to match advance in this loop. Those with several recurse for the
  // rest of the tokens at each candidate position.
  while (t < tokens.size()) {
    const Token& token = tokens[t];
    switch (token.kind) {
      case TokenKind::Literal:
        if (p >= path.size() || path[p] != token.byte) return false;
        ++p;
        ++t;
        break;
      case TokenKind::Any:
        if (p >= path.size() || path[p] == '/') return false;
        ++p;
        ++t;
        break;
      case TokenKind::Class: {
        if (p >= path.size()) return false;
        // Decodes a whole character and moves `p` past it. Unlike "?" and "*", a class may match
        // "/", for example "[!a]".
        if (!class_matches(token, next_char(path, p))) return false;
        ++t;
        break;
      }
      case TokenKind::ZeroOrMore:
        // Tries the shortest stretch first and stops at the next "/" or the end. For "*.c" against
        // "a.c", the rest fails at 0 and matches at 1.
        for (std::size_t end = p;; ++end) {
          if (match_from(tokens, t + 1, path, end)) return true;
          if (end >= path.size() || path[end] == '/') return false;
        }
      case TokenKind::RecursivePrefix:
        // (?:/?|.*/): nothing, one "/", or anything that ends with "/".
        if (match_from(tokens, t + 1, path, p)) return true;
        if (p < path.size() && path[p] == '/' && match_from(tokens, t + 1, path, p + 1)) return true;
        for (std::size_t i = p; i < path.size(); ++i) {
          if (path[i] == '/' && match_from(tokens, t + 1, path, i + 1)) return true;
        }
        return false;
      case TokenKind::RecursiveSuffix:
        // /.*: a "/" and then anything.
        return p < path.size() && path[p] == '/';
      case TokenKind::RecursiveZeroOrMore:
        // (?:/|/.*/): "/" or "/" ... "/".
        if (p >= path.size() || path[p] != '/') return false;
        for (std::size_t i = p; i < path.size(); ++i) {
          if (path[i] == '/' && match_from(tokens, t + 1, path, i + 1)) return true;
        }
        return false;
    }
  }
  // The whole path has to be used up; a matching beginning is not enough.
  return p == path.size();
}

// Also false for a literal "/", as the callers compare with a single path component. No tokens
// give true and an empty `out`, and on false `out` may hold a partial run.
bool all_literal(const Tokens& tokens, std::size_t from, std::string& out) {
  out.clear();
  for (std::size_t i = from; i < tokens.size(); ++i) {
    if (tokens[i].kind != TokenKind::Literal || tokens[i].byte == '/') return false;
    out += tokens[i].byte;
  }
  return true;
}

// Whether a class token may match "/": then the glob is not confined to one path component.
bool class_may_match_slash(const Token& token) { return class_matches(token, U'/'); }

// The run of literal bytes at the start (or end) of tokens[from..].
std::string literal_run(const Tokens& tokens, std::size_t from, bool at_end) {
  std::string out;
  if (at_end) {
    for (std::size_t i = tokens.size(); i > from && tokens[i - 1].kind == TokenKind::Literal; --i) out.insert(out.begin(), tokens[i - 1].byte);
  } else {
    for (std::size_t i = from; i < tokens.size() && tokens[i].kind == TokenKind::Literal; ++i) out += tokens[i].byte;
  }
  return out;
}

std::string first_bytes(const std::string& text) { return text.substr(0, std::min<std::size_t>(text.size(), 2)); }
std::string last_bytes(const std::string& text) { return text.substr(text.size() - std::min<std::size_t>(text.size(), 2)); }

}  // namespace

// The key must hold for every path the glob matches: one that is too narrow would make a lookup
// miss a match. The cases therefore run from the most selective fact to the weaker ones.
Glob::IndexKey Glob::index_key() const {
  const bool recursive = !m_tokens.empty() && m_tokens[0].kind == TokenKind::RecursivePrefix;
  const std::size_t from = recursive ? 1 : 0;
  // An empty glob or a lone "**" offers no fact, so the kind stays None.
  if (from >= m_tokens.size()) return {};
  const std::string prefix = literal_run(m_tokens, from, false);
  const std::string suffix = literal_run(m_tokens, from, true);
  const bool all_literal = prefix.size() == m_tokens.size() - from;
  if (recursive) {
    // After a leading "**/", a pattern that can never match "/" matches exactly the last component.
    const bool name_only = std::none_of(m_tokens.begin() + 1, m_tokens.end(), [](const Token& token) {
      return (token.kind == TokenKind::Literal && token.byte == '/') ||
             (token.kind == TokenKind::Class && class_may_match_slash(token)) ||
             (token.kind != TokenKind::Literal && token.kind != TokenKind::Any && token.kind != TokenKind::ZeroOrMore &&
              token.kind != TokenKind::Class);
    });
    if (name_only && all_literal) return {KeyKind::Name, prefix};
    if (suffix.size() >= 2) return {KeyKind::PathSuffix, last_bytes(suffix)};
    if (name_only && !prefix.empty()) return {KeyKind::NamePrefix, first_bytes(prefix)};
    // What follows "**/" begins at the path's start or right after a "/".
    if (!prefix.empty()) return {KeyKind::ComponentPrefix, first_bytes(prefix)};
    if (!suffix.empty()) return {KeyKind::PathSuffix, suffix};
    return {};
  }
  const std::size_t slash = prefix.find('/');
  if (slash != std::string::npos) return {KeyKind::FirstComponent, prefix.substr(0, slash)};
  if (all_literal) return {KeyKind::FirstComponent, prefix};
  // Without a "/" the first component may go on past the literals, so "/lib*" can promise no more
  // than that the path starts with "li".
  if (!prefix.empty()) return {KeyKind::PathPrefix, first_bytes(prefix)};
  if (!suffix.empty()) return {KeyKind::PathSuffix, last_bytes(suffix)};
  return {};
}

// The steps depend on their order: trailing blanks go first, then the leading markers, then the
// final "/", and only then is the remaining text checked for a "/". The resulting globs share the
// line's flags.
std::expected<std::vector<Glob>, std::string> Glob::parse_line(std::string_view line) {
  std::vector<Glob> globs;
  if (line.starts_with('#')) return globs;
  if (!line.ends_with("\\ ")) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r' || line.back() == '\n' ||
                             line.back() == '\f' || line.back() == '\v')) {
      line.remove_suffix(1);
    }
  }
  if (line.empty()) return globs;
  bool whitelist = false;
  bool only_dir = false;
  bool absolute = false;
  if (line.starts_with("\\!") || line.starts_with("\\#")) {
    // Dropping the backslash leaves "!" or "#" as an ordinary first character.
    line.remove_prefix(1);
    absolute = line.starts_with('/');
  } else {
    // "!" is removed before "/" is looked for, so "!/build" is both negated and anchored.
    if (line.starts_with('!')) {
      whitelist = true;
      line.remove_prefix(1);
    }
    if (line.starts_with('/')) {
      line.remove_prefix(1);
      absolute = true;
    }
  }
  if (line.ends_with('/')) {
    only_dir = true;
    // Removed before the search for "/" below, so "build/" still applies at any depth.
    line.remove_suffix(1);
    // A backslash left over from "\/" would otherwise end the glob and be rejected as dangling.
    if (line.ends_with('\\')) line.remove_suffix(1);
  }
  std::string actual(line);
  if (!absolute && actual.find('/') == std::string::npos && !actual.starts_with("**/") && actual != "**") {
    actual = "**/" + actual;
  }
  if (actual.ends_with("/**")) actual += "/*";

  auto alternatives = Parser(actual).parse();
  if (!alternatives) return std::unexpected(alternatives.error());
  for (auto& tokens : *alternatives) {
    Glob glob;
    glob.m_whitelist = whitelist;
    glob.m_only_dir = only_dir;
    if (tokens.size() == 1 && tokens[0].kind == TokenKind::RecursivePrefix) {
      glob.m_shape = Shape::MatchAll;
    } else if (!tokens.empty() && tokens[0].kind == TokenKind::RecursivePrefix) {
      if (all_literal(tokens, 1, glob.m_literal) && !glob.m_literal.empty()) {
        glob.m_shape = Shape::Basename;
      } else if (tokens.size() > 2 && tokens[1].kind == TokenKind::ZeroOrMore && all_literal(tokens, 2, glob.m_literal)) {
        glob.m_shape = Shape::BasenameSuffix;
      }
    }
    // Moved only after the shape has been chosen from them. The fast shapes keep their tokens too,
    // as index_key reads them.
    glob.m_tokens = std::move(tokens);
    globs.push_back(std::move(glob));
  }
  return globs;
}

// Tests the path part alone; the caller has to apply is_whitelist and is_only_dir.
bool Glob::matches(std::string_view path) const {
  switch (m_shape) {
    case Shape::MatchAll:
      return true;
    case Shape::Basename:
    case Shape::BasenameSuffix: {
      const std::size_t slash = path.rfind('/');
      // For "src/main.o" this is "main.o"; a path without "/" is its own name.
      const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
      return m_shape == Shape::Basename ? name == m_literal : name.ends_with(m_literal);
    }
    case Shape::General:
      break;
  }
  return match_from(m_tokens, 0, path, 0);
}

}  // namespace zolt::search
