#include "search/ignore_rules.h"

namespace zolt::search {

IgnoreRules IgnoreRules::from_text(std::string_view text) {
  IgnoreRules rules;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    (void)rules.add_line(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return rules;
}

std::expected<void, std::string> IgnoreRules::add_line(std::string_view line) {
  auto globs = Glob::parse_line(line);
  if (!globs) return std::unexpected(std::move(globs).error());
  if (globs->empty()) return {};
  if (globs->front().is_whitelist()) {
    ++m_whitelists;
  } else {
    ++m_ignores;
  }
  for (auto& glob : *globs) m_globs.push_back(std::move(glob));
  return {};
}

Decision IgnoreRules::matched(std::string_view path, bool is_dir) const {
  for (auto it = m_globs.rbegin(); it != m_globs.rend(); ++it) {
    if (it->is_only_dir() && !is_dir) continue;
    if (it->matches(path)) return it->is_whitelist() ? Decision::Whitelist : Decision::Ignore;
  }
  return Decision::None;
}

}  // namespace zolt::search
