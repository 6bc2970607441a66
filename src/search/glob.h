// One glob in the syntax of a .gitignore line, compiled for matching paths relative to a folder.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace zolt::search {

// A parsed glob: what the line says (negated, folders only) and how its path part is matched.
class Glob {
 public:
  // Parses one .gitignore line. An empty result means the line has no effect (blank or comment);
  // an error carries the parser's description of the problem.
  static std::expected<std::vector<Glob>, std::string> parse_line(std::string_view line);

  // Whether `path` (relative, "/"-separated, no leading "/") matches the glob's path part.
  bool matches(std::string_view path) const;

  bool is_whitelist() const { return m_whitelist; }
  bool is_only_dir() const { return m_only_dir; }

  // A fact every path the glob matches must have, so that a set of globs can look up the few
  // that may match a path instead of trying them all. `text` is the exact name or first path
  // component, or one or two bytes found at the start of the name, of the path, of some path
  // component, or at the path's end.
  enum class KeyKind : std::uint8_t { Name, NamePrefix, FirstComponent, PathPrefix, ComponentPrefix, PathSuffix, None };
  struct IndexKey {
    KeyKind kind = KeyKind::None;
    std::string text;
  };
  IndexKey index_key() const;

  enum class TokenKind : std::uint8_t { Literal, Any, ZeroOrMore, RecursivePrefix, RecursiveSuffix, RecursiveZeroOrMore, Class };
  struct Token {
    TokenKind kind = TokenKind::Literal;
    char byte = 0;
    bool negated = false;
    std::vector<std::pair<char32_t, char32_t>> ranges;
  };

 private:
  enum class Shape : std::uint8_t { General, Basename, BasenameSuffix, MatchAll };

  bool m_whitelist = false;
  bool m_only_dir = false;
  Shape m_shape = Shape::General;
  std::string m_literal;             // the name or suffix of the two fast shapes
  std::vector<Token> m_tokens;       // one alternative of the glob; alternations are expanded
};

}  // namespace zolt::search
