#include "extension_host/extension_image.h"

#include <dirent.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <utility>

#include "base/base64.h"
#include "base/real_path.h"
#include "base/unique_fd.h"
#include "base/untrusted_file.h"

namespace zolt::extension_host {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kImageTypes = {{
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"svg", "image/svg+xml"},
    {"bmp", "image/bmp"},
    {"ico", "image/x-icon"},
    {"avif", "image/avif"},
}};

bool is_inside(const std::string& folder, const std::string& path) {
  if (folder == "/") return path.starts_with("/");
  return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

bool is_folder(const std::string& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Whether `image` (canonical) lies inside one of the extension folders below `extensions_dir`.
bool inside_an_extension(const std::string& extensions_dir, const std::string& image) {
  DIR* listing = ::opendir(extensions_dir.c_str());
  if (!listing) return false;
  bool found = false;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const auto folder = base::real_path(extensions_dir + "/" + name);
    if (!folder || !is_folder(*folder)) continue;
    if (is_inside(*folder, image)) {
      found = true;
      break;
    }
  }
  ::closedir(listing);
  return found;
}

}  // namespace

std::optional<std::string_view> extension_image_type(std::string_view path) {
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return std::nullopt;
  std::string extension(name.substr(dot + 1));
  for (auto& c : extension) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  for (const auto& [known, type] : kImageTypes) {
    if (known == extension) return type;
  }
  return std::nullopt;
}

Result<std::string> extension_image_data_url(const std::string& extensions_dir, const std::string& path) {
  auto canonical = base::real_path(path);
  if (!canonical) {
    const auto& cause = canonical.error().io_cause();
    return std::unexpected(io_error_for_path(cause ? *cause : IoError::from_errno(ENOENT), path));
  }
  if (!inside_an_extension(extensions_dir, *canonical)) {
    return std::unexpected(AppError::invalid_input("not a file of an installed extension"));
  }
  const auto type = extension_image_type(*canonical);
  if (!type) return std::unexpected(AppError::invalid_input("not an image"));
  struct stat info{};
  if (::stat(canonical->c_str(), &info) != 0) return std::unexpected(AppError::io(IoError::from_errno(errno)));
  if (static_cast<std::uint64_t>(info.st_size) > kMaxExtensionImageBytes) {
    return std::unexpected(
        AppError::too_large(path, static_cast<std::uint64_t>(info.st_size), kMaxExtensionImageBytes));
  }
  const std::string bytes = TRY(base::read_untrusted_file(*canonical, kMaxExtensionImageBytes));
  return "data:" + std::string(*type) + ";base64," + base::base64_encode(bytes);
}

}  // namespace zolt::extension_host
