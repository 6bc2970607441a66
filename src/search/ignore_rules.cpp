/*
 * Keeps the globs of an ignore text in line order and decides a path by the highest-positioned
 * glob that matches it. Adding a line parses it, appends its globs and files each position in one
 * key table or in the unindexed list. A lookup probes the tables with the path's own keys and
 * carries the best position from one list to the next. Positions are handed out in rising order,
 * so each list stays sorted, which the backward walk depends on.
 */
#include "search/ignore_rules.h"

namespace zolt::search {

namespace {

// One or two bytes as a map key; the length is part of the key so "a" and "a\0" differ.
std::uint32_t short_key(std::string_view bytes) {
  std::uint32_t key = static_cast<std::uint32_t>(bytes.size()) << 16;
  // The first byte lands in bits 8 to 15 and the second in bits 0 to 7, so "a" gives 0x16100 and
  // "ab" gives 0x26162. The cast to unsigned char stops bytes from 0x80 up from sign-extending
  // into the size bits.
  for (std::size_t i = 0; i < bytes.size() && i < 2; ++i) key |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * (1 - i));
  return key;
}

template <typename Map, typename Key>
const std::vector<std::uint32_t>* find_list(const Map& map, const Key& key) {
  if (map.empty()) return nullptr;
  const auto found = map.find(key);
  return found == map.end() ? nullptr : &found->second;
}

}  // namespace

IgnoreRules IgnoreRules::from_text(std::string_view text) {
  IgnoreRules rules;
  // Left in place, the UTF-8 byte order mark would become part of the first line's pattern.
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
  // A line counts once even when it parses into several globs, and the first one's sign stands for
  // the line.
  if (globs->front().is_whitelist()) {
    ++m_whitelists;
  } else {
    ++m_ignores;
  }
  for (auto& glob : *globs) {
    m_globs.push_back(std::move(glob));
    file_glob(static_cast<std::uint32_t>(m_globs.size() - 1));
  }
  return {};
}

// Prefix and suffix keys must be one or two bytes long: matched probes only those lengths, and a
// longer text would carry a size it never asks for.
void IgnoreRules::file_glob(std::uint32_t position) {
  auto key = m_globs[position].index_key();
  switch (key.kind) {
    case Glob::KeyKind::Name: m_by_name[std::move(key.text)].push_back(position); return;
    case Glob::KeyKind::FirstComponent: m_by_first_component[std::move(key.text)].push_back(position); return;
    case Glob::KeyKind::NamePrefix: m_by_name_prefix[short_key(key.text)].push_back(position); return;
    case Glob::KeyKind::PathPrefix: m_by_path_prefix[short_key(key.text)].push_back(position); return;
    case Glob::KeyKind::ComponentPrefix: m_by_component_prefix[short_key(key.text)].push_back(position); return;
    case Glob::KeyKind::PathSuffix: m_by_path_suffix[short_key(key.text)].push_back(position); return;
    case Glob::KeyKind::None: m_unindexed.push_back(position); return;
  }
}

Decision IgnoreRules::matched(std::string_view path, bool is_dir) const {
  if (m_globs.empty()) return Decision::None;
  // One past the best position found so far; 0 while nothing matched.
  std::uint32_t best_end = 0;
  const auto consider = [&](const Positions* positions) {
    if (!positions) return;
    // With glob 4 matched, best_end is 5, so the list {2, 5, 7} is tried at 7 and 5 and left at 2,
    // which could no longer win.
    for (auto it = positions->rbegin(); it != positions->rend() && *it >= best_end; ++it) {
      const Glob& glob = m_globs[*it];
      if (glob.is_only_dir() && !is_dir) continue;
      if (glob.matches(path)) {
        best_end = *it + 1;
        return;
      }
    }
  };
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::string_view first = path.substr(0, path.find('/'));
  consider(find_list(m_by_name, name));
  consider(find_list(m_by_first_component, first));
  for (std::size_t length = 1; length <= 2; ++length) {
    if (name.size() >= length) consider(find_list(m_by_name_prefix, short_key(name.substr(0, length))));
    if (path.size() >= length) {
      consider(find_list(m_by_path_prefix, short_key(path.substr(0, length))));
      consider(find_list(m_by_path_suffix, short_key(path.substr(path.size() - length))));
    }
  }
  if (!m_by_component_prefix.empty()) {
    // Probes the start of each component: "a/bc" gives "a" and "a/", then "b" and "bc".
    for (std::size_t start = 0; start < path.size();) {
      for (std::size_t length = 1; length <= 2 && start + length <= path.size(); ++length) {
        consider(find_list(m_by_component_prefix, short_key(path.substr(start, length))));
      }
      start = path.find('/', start);
      if (start == std::string_view::npos) break;
      ++start;
    }
  }
  consider(m_unindexed.empty() ? nullptr : &m_unindexed);
  if (best_end == 0) return Decision::None;
  return m_globs[best_end - 1].is_whitelist() ? Decision::Whitelist : Decision::Ignore;
}

}  // namespace zolt::search
