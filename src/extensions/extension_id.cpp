/*
 * Checks extension ids and splits them into publisher and name, and lowers ASCII letters where ids
 * have to compare equal whatever their case. The split looks at a trimmed view and copies the two
 * parts only once both have passed.
 */
#include "extensions/extension_id.h"

#include "base/code_points.h"

namespace zolt::extensions {

namespace {

bool is_id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool is_id_piece(std::string_view piece) {
  if (piece.empty() || piece.size() > 128) return false;
  for (char c : piece) {
    if (!is_id_char(c)) return false;
  }
  return true;
}

// Checks piece by piece, cutting off each piece with its dot. "b.c" passes; "b..c" and "b." fail
// on an empty piece. The 128 limit also holds for the whole name, dots included.
bool is_dotted_name(std::string_view name) {
  if (name.empty() || name.size() > 128) return false;
  while (true) {
    const std::size_t dot = name.find('.');
    if (!is_id_piece(name.substr(0, dot))) return false;
    if (dot == std::string_view::npos) return true;
    name.remove_prefix(dot + 1);
  }
}

}  // namespace

Result<ExtensionIdParts> extension_id_split(std::string_view id) {
  const std::string_view trimmed = base::trim_unicode_white_space(id);
  const std::size_t dot = trimmed.find('.');
  const auto refuse = [&] {
    return std::unexpected(AppError::invalid_input("not an extension id: " + std::string(id)));
  };
  if (dot == std::string_view::npos) return refuse();
  const std::string_view publisher = trimmed.substr(0, dot);
  // Only the first dot separates: "a.b.c" gives publisher "a" and name "b.c".
  const std::string_view name = trimmed.substr(dot + 1);
  if (!is_id_piece(publisher) || !is_dotted_name(name)) return refuse();
  return ExtensionIdParts{std::string(publisher), std::string(name)};
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace zolt::extensions
