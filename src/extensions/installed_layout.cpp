/*
 * Turns an extension id into its folder path, so "Acme.Tool" lives in "acme.tool"; the split
 * serves only as a check.
 */
#include "extensions/installed_layout.h"

#include "extensions/extension_id.h"

namespace zolt::extensions {

Result<std::string> extension_dir(const std::string& extensions_folder, std::string_view id) {
  if (auto parts = extension_id_split(id); !parts) return std::unexpected(std::move(parts).error());
  return extensions_folder + "/" + ascii_lower(id);
}

}  // namespace zolt::extensions
