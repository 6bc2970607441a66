/*
 * Reads a channel id from its argument text: the fixed prefix, then decimal digits and nothing
 * else.
 */
#include "platform/channel.h"

#include <charconv>

namespace zolt::platform {

std::optional<std::uint64_t> Channel::parse_id(std::string_view text) {
  constexpr std::string_view prefix = "__CHANNEL__:";
  if (!text.starts_with(prefix)) return std::nullopt;
  text.remove_prefix(prefix.size());
  std::uint64_t id = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  // from_chars stops at the first non-digit, so "__CHANNEL__:12x" leaves end short of the text and
  // is refused.
  if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return id;
}

}  // namespace zolt::platform
