// The globs of one ignore file (or of one glob list), matched with git's rule that the last
// matching line decides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "search/glob.h"

namespace zolt::search {

enum class Decision { None, Ignore, Whitelist };

class IgnoreRules {
 public:
  // The lines of an ignore file's text; a line that does not parse is left out, as git does.
  static IgnoreRules from_text(std::string_view text);

  // Adds one line; on a parse error nothing is added and the parser's description is returned.
  std::expected<void, std::string> add_line(std::string_view line);

  // The decision of the last line that matches `path` (relative to the file's folder).
  Decision matched(std::string_view path, bool is_dir) const;

  bool empty() const { return m_globs.empty(); }
  // Lines that ignore (without "!") and lines that re-include (with "!").
  std::size_t ignore_count() const { return m_ignores; }
  std::size_t whitelist_count() const { return m_whitelists; }

 private:
  // Globs are filed by what a path they match must have (its name, its first component, its
  // first or last bytes), so a lookup tries only the globs filed under the path's own keys plus the
  // few that have no such key. Each list holds glob positions in ascending order, so the last
  // matching line is found by walking the lists backwards and stopping below the best found.
  using Positions = std::vector<std::uint32_t>;
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  using ByText = std::unordered_map<std::string, Positions, TextHash, std::equal_to<>>;
  using ByShortKey = std::unordered_map<std::uint32_t, Positions>;

  void file_glob(std::uint32_t position);

  std::vector<Glob> m_globs;
  ByText m_by_name;
  ByText m_by_first_component;
  ByShortKey m_by_name_prefix;
  ByShortKey m_by_path_prefix;
  ByShortKey m_by_component_prefix;
  ByShortKey m_by_path_suffix;
  Positions m_unindexed;
  std::size_t m_ignores = 0;
  std::size_t m_whitelists = 0;
};

}  // namespace zolt::search
