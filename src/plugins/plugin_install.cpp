#include "plugins/plugin_install.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "base/real_path.h"
#include "base/remove_tree.h"
#include "base/staged_install.h"
#include "base/unicode.h"
#include "base/uuid.h"
#include "plugins/plugin_rules.h"

namespace zolt::plugins {

namespace {

AppError io_errno(int err) {
  return AppError::io(IoError::from_errno(err));
}

bool is_folder(const std::string& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Something (a folder, a file or a link, even one pointing nowhere) stands at the path.
bool entry_exists(const std::string& path) {
  struct stat info{};
  return ::lstat(path.c_str(), &info) == 0;
}

Result<void> make_folders(const std::string& path) {
  std::size_t at = 1;
  while (true) {
    const std::size_t slash = path.find('/', at);
    const std::string prefix = slash == std::string::npos ? path : path.substr(0, slash);
    if (!prefix.empty() && ::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST)
      return std::unexpected(io_errno(errno));
    if (slash == std::string::npos) return {};
    at = slash + 1;
  }
}

Result<std::string> canonical_io(const std::string& path) {
  auto canonical = base::real_path(path);
  if (canonical) return canonical;
  return std::unexpected(
      AppError::io(canonical.error().io_cause().value_or(IoError::other(app_error_message(canonical.error())))));
}

}  // namespace

Result<std::string> plugin_folder(const std::string& plugins_folder, std::string_view id) {
  if (!is_plugin_id(id)) return std::unexpected(AppError::invalid_input(quote_text(id) + " is not a plugin id"));
  std::string path = plugins_folder + "/" + std::string(id);
  if (!is_folder(path)) return std::unexpected(AppError::not_found("plugin " + std::string(id)));
  return path;
}

Result<Plugin> install_plugin(const std::string& plugins_folder, const std::string& path,
                              const TreeCopyLimits& limits) {
  auto source = base::real_path(path);
  if (!source) return std::unexpected(AppError::not_found(path));
  if (!is_folder(*source)) {
    return std::unexpected(AppError::invalid_input("choose the plugin's folder (the one with zoltmirva-plugin.json)"));
  }
  Manifest manifest = TRY(read_plugin_manifest(*source));
  TRY(make_folders(plugins_folder));
  const std::string root = TRY(canonical_io(plugins_folder));
  if (path_is_within(root, *source)) {
    return std::unexpected(AppError::invalid_input("this folder is already in ZOLTMIRVA's plugins"));
  }

  const std::string staging_name = base::kStagingPrefix + base::uuid_v4();
  const std::string staging = root + "/" + staging_name;
  if (auto copied = copy_plugin_tree(*source, staging, limits); !copied) {
    base::remove_tree(staging);
    return std::unexpected(std::move(copied).error());
  }
  // A plugin of nothing but empty folders copies no file; it still gets its (empty) folder.
  if (!entry_exists(staging) && ::mkdir(staging.c_str(), 0777) != 0) return std::unexpected(io_errno(errno));

  const std::string target = root + "/" + manifest.id;
  // Whatever stands at the target (a folder, or a link to one, or a link pointing nowhere) is exchanged
  // as itself: a link's target is never touched, and a kill leaves one whole copy under the id.
  TRY(base::put_staged_in_place(root, staging_name, manifest.id));
  return Plugin{manifest.id, base::lossy_utf8(target), std::move(manifest), std::nullopt};
}

Result<void> uninstall_plugin(const std::string& plugins_folder, std::string_view id) {
  const std::string folder = TRY(plugin_folder(plugins_folder, id));
  // Out of sight in one step, so that a kill during the removal leaves no half plugin under its id.
  const std::string removed = plugins_folder + "/" + base::kRemovedPrefix + base::uuid_v4();
  if (::rename(folder.c_str(), removed.c_str()) != 0) return std::unexpected(io_errno(errno));
  if (const int err = base::remove_tree(removed); err != 0) return std::unexpected(io_errno(err));
  return {};
}

void sweep_plugin_leftovers(const std::string& plugins_folder) {
  base::sweep_install_leftovers(plugins_folder, [](const std::string& path) -> std::optional<std::string> {
    auto manifest = read_plugin_manifest(path);
    if (!manifest || !is_plugin_id(manifest->id)) return std::nullopt;
    return manifest->id;
  });
}

}  // namespace zolt::plugins
