/*
 * Finds a header by scanning the list in order.
 */
#include "platform/invoke.h"

#include <strings.h>

namespace zolt::platform {

std::optional<std::string_view> find_header(const Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    // Without the length test, looking for "Content" would also match "Content-Type".
    if (key.size() == name.size() && ::strncasecmp(key.data(), name.data(), name.size()) == 0) return value;
  }
  return std::nullopt;
}

}  // namespace zolt::platform
