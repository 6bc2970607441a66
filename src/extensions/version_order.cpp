/*
 * Orders two version texts by splitting each into numeric components and an optional tag, then
 * comparing the components first and the tags last. Reading cannot reject a text: an unreadable
 * component becomes 0, so every text has a place in the order. The tags are views into the
 * caller's texts, used up before version_compare returns.
 */
#include "extensions/version_order.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace zolt::extensions {

namespace {

struct VersionValue {
  std::vector<std::uint64_t> components;
  std::optional<std::string_view> tag;
};

// One component; anything that is not a plain decimal number (a leading "+" allowed) counts as 0.
std::uint64_t component_value(std::string_view piece) {
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : piece) {
    if (c < '0' || c > '9') return 0;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, because unsigned arithmetic would wrap silently.
    if (value > (UINT64_MAX - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return value;
}

VersionValue read_version(std::string_view text) {
  VersionValue value;
  // The first dash splits: "1.2.0-beta-2" has the core "1.2.0" and the tag "beta-2".
  const std::size_t dash = text.find('-');
  std::string_view core = text;
  if (dash != std::string_view::npos) {
    value.tag = text.substr(dash + 1);
    core = text.substr(0, dash);
  }
  while (true) {
    const std::size_t dot = core.find('.');
    value.components.push_back(component_value(core.substr(0, dot)));
    if (dot == std::string_view::npos) break;
    core.remove_prefix(dot + 1);
  }
  return value;
}

}  // namespace

std::strong_ordering version_compare(std::string_view a, std::string_view b) {
  const VersionValue left = read_version(a);
  const VersionValue right = read_version(b);
  const std::size_t count = std::max(left.components.size(), right.components.size());
  for (std::size_t i = 0; i < count; ++i) {
    // The shorter list is padded with 0, so 1.2 equals 1.2.0.
    const std::uint64_t x = i < left.components.size() ? left.components[i] : 0;
    const std::uint64_t y = i < right.components.size() ? right.components[i] : 0;
    if (x != y) return x <=> y;
  }
  if (!left.tag && !right.tag) return std::strong_ordering::equal;
  if (!left.tag) return std::strong_ordering::greater;
  if (!right.tag) return std::strong_ordering::less;
  // Tags are not read as numbers: "beta.10" sorts below "beta.9" because '1' is less than '9'.
  const int order = left.tag->compare(*right.tag);
  return order < 0   ? std::strong_ordering::less
         : order > 0 ? std::strong_ordering::greater
                     : std::strong_ordering::equal;
}

}  // namespace zolt::extensions
