// MIME types of the images and fonts that extensions and the registry show, by file name extension.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zolt::extensions {

// By the extension of the path's last component, ASCII case ignored (png, jpg, jpeg, gif, webp, svg,
// woff, woff2, ttf, otf); nothing for any other, for none, or for a name whose only dot leads.
std::optional<std::string> image_mime_for(std::string_view path);

// "data:{mime};base64,{bytes in standard Base64}".
std::string data_url(std::string_view mime, std::string_view bytes);

}  // namespace zolt::extensions
