// The globs of one ignore file (or of one glob list), matched with git's rule that the last
// matching line decides.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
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
  std::vector<Glob> m_globs;
  std::size_t m_ignores = 0;
  std::size_t m_whitelists = 0;
};

}  // namespace zolt::search
