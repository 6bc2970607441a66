/*
 * Reduces a suggested export name to permitted characters, then picks a filter from the text after
 * its last dot.
 */
#include "store/export_name.h"

#include "base/code_points.h"
#include "base/regex.h"

namespace zolt::store {

namespace {

constexpr std::size_t kMaxNameChars = 120;

const base::Regex& kept_character() {
  static const base::Regex regex = base::Regex::compile(R"(^[\p{Alphabetic}\p{Nd}\p{Nl}\p{No} ._\-]$)").value();
  return regex;
}

}  // namespace

std::string clean_export_name(std::string_view name) {
  std::string cleaned;
  std::size_t kept = 0;
  for (const auto& c : base::code_points(name)) {
    if (kept == kMaxNameChars) break;
    if (c.value == 0xFFFD && c.bytes != "\xEF\xBF\xBD") continue;  // not UTF-8 at all
    if (!kept_character().is_match(c.bytes)) continue;
    cleaned += c.bytes;
    // The limit counts characters, not bytes, so 120 two-byte letters give 240 bytes.
    ++kept;
  }
  return cleaned;
}

std::optional<std::string> export_filter_extension(std::string_view cleaned) {
  const auto dot = cleaned.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  // The match is exact: "notes.v2.md" gives "md", while "notes.MD" and a bare "md" give nothing.
  const std::string_view extension = cleaned.substr(dot + 1);
  if (extension == "md" || extension == "txt" || extension == "json") return std::string(extension);
  return std::nullopt;
}

}  // namespace zolt::store
