/*
 * Maps file name extensions to image and font MIME types and builds Base64 data URLs. The type
 * lookup works on the path's text alone and never opens the file.
 */
#include "extensions/image_mime.h"

#include <array>
#include <utility>

#include "base/base64.h"
#include "base/unicode.h"
#include "extensions/extension_id.h"

namespace zolt::extensions {

std::optional<std::string> image_mime_for(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (last.empty() || last == "..") return std::nullopt;
  const std::size_t dot = last.rfind('.');
  // "icon.PNG" continues with "PNG"; ".png" has its only dot at 0 and gives nothing. Searching
  // from the last dot means "a.svg.png" is judged as png.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string_view extension = last.substr(dot + 1);
  if (extension.empty() || !base::is_valid_utf8(extension)) return std::nullopt;
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kTypes{{
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"svg", "image/svg+xml"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
  }};
  // The table holds lower-case names only, so the extension has to be lowered before the
  // comparison.
  const std::string lowered = ascii_lower(extension);
  for (const auto& [name, mime] : kTypes) {
    if (name == lowered) return std::string(mime);
  }
  return std::nullopt;
}

std::string data_url(std::string_view mime, std::string_view bytes) {
  return "data:" + std::string(mime) + ";base64," + base::base64_encode(bytes);
}

}  // namespace zolt::extensions
