/*
 * Fetches registry images and keeps them as data URLs in the cache of the shared state, choosing
 * the MIME type from the answer's header or the URL.
 */
#include "extensions/icons.h"

#include "extensions/image_mime.h"
#include "extensions/registry_client.h"

namespace zolt::extensions {

std::string icon_mime_type(const std::optional<std::string>& content_type, const std::string& url) {
  // Parameters are cut off, so "image/png; q=1" counts as "image/png". A missing header is treated
  // like a non-image type and leaves the choice to the URL.
  const std::string media = content_type ? content_type->substr(0, content_type->find(';')) : "text/plain";
  if (media.starts_with("image/")) return media;
  return image_mime_for(url).value_or("image/png");
}

Result<std::string> registry_icon(ExtensionsState& state, const std::string& url) {
  if (url_origin(url) != url_origin(state.registry.base_url)) {
    return std::unexpected(AppError::invalid_input("not a registry file: " + url));
  }
  {
    // The lock is released before the download, so a slow fetch does not hold up other icons. Two
    // callers may therefore fetch the same URL; the later one overwrites the entry.
    std::lock_guard lock(state.icons.lock);
    const auto found = state.icons.entries.find(url);
    if (found != state.icons.entries.end()) return found->second;
  }
  base::HttpAnswer head;
  const std::string bytes = TRY(registry_bytes(state.registry, url, kIconLimit, &head));
  std::string answer = data_url(icon_mime_type(head.header("Content-Type"), url), bytes);
  std::lock_guard lock(state.icons.lock);
  state.icons.entries[url] = answer;
  return answer;
}

}  // namespace zolt::extensions
