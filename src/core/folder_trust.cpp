#include "core/folder_trust.h"

#include <fmt/format.h>

#include "base/unicode.h"

namespace zolt {

std::string_view trust_level_name(TrustLevel level) {
  switch (level) {
    case TrustLevel::Trusted: return "trusted";
    case TrustLevel::Restricted: return "restricted";
    case TrustLevel::Undecided: return "undecided";
  }
  return "undecided";
}

std::string trust_key(std::string_view path) {
  if (base::is_valid_utf8(path)) return std::string(path);
  std::string key = "bytes:";
  for (std::size_t pos = 0; pos < path.size();) {
    const std::size_t len = base::utf8_sequence_length(path, pos);
    if (len == 0 || path[pos] == '%') {
      key += fmt::format("%{:02X}", static_cast<unsigned char>(path[pos]));
      ++pos;
      continue;
    }
    key.append(path.substr(pos, len));
    pos += len;
  }
  return key;
}

Result<std::optional<bool>> workspace_trust_row(store::Connection& connection, std::string_view path) {
  auto statement = TRY(connection.cached("SELECT trusted FROM workspace_trust WHERE path = ?1"));
  TRY(statement.bind(1, trust_key(path)));
  if (!TRY(statement.step())) return std::optional<bool>();
  return std::optional<bool>(TRY(statement.int64(0)) != 0);
}

Result<TrustLevel> folder_trust(store::Connection& connection, std::string_view path) {
  std::string current(path);
  while (true) {
    const auto row = TRY(workspace_trust_row(connection, current));
    if (row) return *row ? TrustLevel::Trusted : TrustLevel::Restricted;
    if (current == "/" || current.empty()) return TrustLevel::Undecided;
    const std::size_t slash = current.rfind('/');
    if (slash == std::string::npos) return TrustLevel::Undecided;
    current = slash == 0 ? "/" : current.substr(0, slash);
  }
}

}  // namespace zolt
