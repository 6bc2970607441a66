/*
 * Text checks that look only at the strings given and never touch the file system. The path rules
 * share one splitter that keeps empty parts, and each rule decides for itself what an empty part
 * means. The yes-or-no rules return a bool or an empty optional, while the ones that explain
 * themselves return an invalid-input error. Refused paths are quoted so that odd characters show
 * up in the message.
 */
#include "plugins/plugin_rules.h"

#include <fmt/format.h>

#include "base/code_points.h"
#include "base/unicode.h"

namespace zolt::plugins {

namespace {

// Characters that print nothing visible: format characters and the line and paragraph separators.
bool is_unprintable(char32_t c) {
  // The range from 0x2028 to 0x202E also takes in the bidirectional controls, which could reorder
  // the rest of a message on screen.
  return base::is_control_character(c) || c == 0xAD || (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x2064) || c == 0xFEFF || c == 0xFFFE || c == 0xFFFF;
}

// Keeps empty parts: "/a//b/" gives "", "a", "", "b", "". Even an empty path gives one part, so
// callers may use front() without a check.
std::vector<std::string_view> split_slash(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    parts.push_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) return parts;
    start = slash + 1;
  }
}

}  // namespace

std::string quote_text(std::string_view value) {
  // Repaired first, so the loop below sees only valid characters and its output is valid UTF-8.
  const std::string text = base::lossy_utf8(value);
  std::string out = "\"";
  for (const auto& point : base::code_points(text)) {
    switch (point.value) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case 0:
        out += "\\0";
        break;
      default:
        if (is_unprintable(point.value))
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(point.value));
        else
          out += point.bytes;
    }
  }
  out += '"';
  return out;
}

Result<void> check_one_line(std::string_view label, std::string_view value, std::size_t max) {
  // Trimming serves only the blank test; the length counts the surrounding spaces, so "  ab " is 5
  // characters and fails a limit of 4.
  bool ok = !base::trim_unicode_white_space(value).empty() && base::code_point_count(value) <= max;
  if (ok) {
    for (const auto& point : base::code_points(value)) {
      if (base::is_control_character(point.value)) ok = false;
    }
  }
  if (ok) return {};
  return std::unexpected(AppError::invalid_input(fmt::format("{} must be 1 to {} characters on one line", label, max)));
}

bool is_plugin_id(std::string_view id) {
  // The empty test must come first, as front() and back() need at least one character. "a.b-1"
  // passes; "1a", "a..b" and "a." do not.
  if (id.empty() || id.size() > 64 || !(id.front() >= 'a' && id.front() <= 'z')) return false;
  if (id.back() == '.' || id.find("..") != std::string_view::npos) return false;
  for (const char c : id) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.')) return false;
  }
  return true;
}

bool is_contribution_id(std::string_view id) {
  // Dots are free here, unlike in a plugin id, so even ".." is accepted.
  if (id.empty() || id.size() > 64) return false;
  for (const char c : id) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::optional<std::vector<std::string>> relative_path_parts(std::string_view path) {
  if (path.empty() || path.size() > 500 || path.front() == '/') return std::nullopt;
  const auto raw = split_slash(path);
  // Only a leading "." is refused: "./a" fails, while "ui//./a.html" gives "ui" and "a.html". An
  // accepted path yields at least one part, since its first part cannot be empty or a dot name.
  if (raw.front() == ".") return std::nullopt;
  std::vector<std::string> parts;
  for (const auto part : raw) {
    if (part == "..") return std::nullopt;
    if (part.empty() || part == ".") continue;
    parts.emplace_back(part);
  }
  return parts;
}

Result<std::string> check_relative_path(std::string_view path) {
  // The path comes back as written, with doubled slashes and inner "." parts still in it.
  if (relative_path_parts(path)) return std::string(path);
  return std::unexpected(AppError::invalid_input(quote_text(path) + " is not a path inside the plugin"));
}

// Comparing whole parts keeps "/p/ab" out of "/p/a", which a plain prefix test would let in. An
// outer path of "/" has no parts and contains everything. Parts such as ".." are compared as
// names, so both paths must be resolved beforehand.
bool path_is_within(std::string_view outer, std::string_view inner) {
  const auto outer_parts = split_slash(outer);
  const auto inner_parts = split_slash(inner);
  std::vector<std::string_view> a;
  std::vector<std::string_view> b;
  for (const auto part : outer_parts) {
    if (!part.empty()) a.push_back(part);
  }
  for (const auto part : inner_parts) {
    if (!part.empty()) b.push_back(part);
  }
  if (b.size() < a.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

std::string last_path_name(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name == "." || name == "..") return {};
  return std::string(name);
}

}  // namespace zolt::plugins
