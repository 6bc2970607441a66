// A plugin's pane pages and images for the interface: files read only inside the installed plugin's
// folder, a page made self-contained (stylesheets inlined, images as data URLs) under a strict policy.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace zolt::plugins {

inline constexpr std::uint64_t kPaneFileCap = 2'097'152;
// The whole prepared page: each inlined file is capped, and so is their sum, so that a page naming
// one image ten thousand times cannot make an answer of gigabytes.
inline constexpr std::uint64_t kPaneAnswerCap = 16 * 1024 * 1024;

inline constexpr std::string_view kPanePolicy =
    "default-src 'none'; img-src data:; style-src 'unsafe-inline'; font-src data:; form-action 'none'; "
    "base-uri 'none'";

// The canonical path of a regular file inside the installed plugin `id`, from a relative path.
Result<std::string> plugin_file(const std::string& plugins_folder, std::string_view id, std::string_view relative);

// The canonical file or folder a page's reference names inside the plugin root, or nothing.
std::optional<std::string> resolve_pane_reference(const std::string& base_folder, const std::string& plugin_root,
                                                  std::string_view reference);

// "data:<type>;base64,..." for a png, jpg/jpeg, gif, webp or svg file within the size cap, or nothing.
std::optional<std::string> image_data_url(const std::string& file);

// The page with its stylesheets inlined, its sources turned into data URLs (or emptied) and the
// policy element in front of everything that could load. Never fails; the answer stays within
// `answer_cap` bytes of inlined content beyond the page itself.
std::string inline_pane_html(std::string_view page, const std::string& base_folder, const std::string& plugin_root,
                             std::uint64_t answer_cap = kPaneAnswerCap);

// The prepared page of pane `pane` of plugin `id`.
Result<std::string> plugin_pane_html(const std::string& plugins_folder, std::string_view id, std::string_view pane);

// An image of plugin `id` as a data URL.
Result<std::string> plugin_image(const std::string& plugins_folder, std::string_view id, std::string_view path);

}  // namespace zolt::plugins
