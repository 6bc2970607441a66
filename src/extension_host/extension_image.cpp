/*
 * Turns an image file of an installed extension into a data URL. The path is resolved first, then
 * matched against the resolved folders of the extensions directory, and its type is checked by
 * name before anything is opened. The file is then opened relative to the folder that was found,
 * measured, and read under the size limit.
 */
#include "extension_host/extension_image.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <limits>

#include "base/app_error.h"
#include "base/real_path.h"
#include "base/unique_fd.h"
#include "base/untrusted_file.h"
#include "extension_host/webview_pages.h"
#include "extensions/image_mime.h"
#include "extensions/installed_files.h"

namespace zolt::extension_host {

namespace {

bool lies_inside(const std::string& path, const std::string& folder) {
  // The slash test keeps "/e/foo-bar/x.png" from counting as inside "/e/foo". The folder itself
  // does not lie inside itself.
  return path.size() > folder.size() && path.starts_with(folder) && (folder == "/" || path[folder.size()] == '/');
}

// The canonical folder of the installed extension that holds `file`, if any. Entries are resolved
// as they stand, links included: an extension folder may itself be a link to where it was unpacked.
std::optional<std::string> owning_extension_folder(const std::string& extensions_dir, const std::string& file) {
  DIR* listing = ::opendir(extensions_dir.c_str());
  if (!listing) return std::nullopt;
  std::optional<std::string> owner;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const auto folder = base::real_path(extensions_dir + "/" + name);
    // An entry that cannot be resolved, such as a dangling link, is passed over so that it does
    // not hide the other extensions.
    if (!folder) continue;
    struct stat info{};
    if (::stat(folder->c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
    if (lies_inside(file, *folder)) {
      owner = *folder;
      break;
    }
  }
  ::closedir(listing);
  return owner;
}

}  // namespace

Result<std::string> extension_image_data_url(const std::string& extensions_dir, const std::string& path) {
  auto canonical = base::real_path(path);
  if (!canonical) {
    if (const auto& cause = canonical.error().io_cause()) return std::unexpected(io_error_for_path(*cause, path));
    return std::unexpected(canonical.error());
  }
  const auto folder = owning_extension_folder(extensions_dir, *canonical);
  if (!folder) return std::unexpected(AppError::invalid_input("not a file of an installed extension"));
  const std::string type = content_type_for(*canonical);
  if (!type.starts_with("image/")) return std::unexpected(AppError::invalid_input("not an image"));

  // Opened beneath the extension's folder, so a link swapped in after the check cannot lead out of it.
  base::UniqueFd dir(::open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return std::unexpected(AppError::io(IoError::from_errno(errno)));
  // The substr drops the folder and its slash: "/e/a/i.png" in "/e/a" becomes "i.png". No size cap
  // applies at this step, so that the check below can report the real size along with the path.
  const auto fd = TRY(base::open_untrusted_file(dir.get(), canonical->substr(folder->size() + 1),
                                                std::numeric_limits<std::uint64_t>::max(),
                                                base::UntrustedLinks::BeneathDir));
  struct stat info{};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(AppError::io(IoError::from_errno(errno)));
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > kExtensionImageLimit) return std::unexpected(AppError::too_large(path, size, kExtensionImageLimit));
  // The cap is applied again while reading, because the file may grow after fstat.
  const std::string bytes = TRY(extensions::read_file_capped(fd.get(), kExtensionImageLimit, path));
  return extensions::data_url(type, bytes);
}

}  // namespace zolt::extension_host
