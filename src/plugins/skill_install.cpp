/*
 * Installs a skill by copying a chosen folder into the skills folder, and removes one again.
 * Installing checks the source, its SKILL.md and its folder name before anything is written, then
 * makes the target folder, copies into it and reads the skill back from the copy. A failed copy
 * has its target removed again. Removing works on resolved paths, so what counts is where a folder
 * really lies.
 */
#include "plugins/skill_install.h"

#include <sys/stat.h>

#include <cerrno>

#include "base/real_path.h"
#include "base/remove_tree.h"
#include "base/unicode.h"
#include "plugins/plugin_rules.h"

namespace zolt::plugins {

namespace {

AppError install_io_errno(int err) {
  return AppError::io(IoError::from_errno(err));
}

// Only ASCII letters, digits, dot, underscore and hyphen pass, 1 to 64 bytes. A slash is refused,
// so the name cannot lead out of the folder it is joined to.
bool is_folder_name(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (const char c : name) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  // "." and ".." pass the byte rule but name no folder of their own.
  return name != "." && name != "..";
}

// Keeps an Io error as it is and wraps the message of another kind in one, so remove_skill reports
// a skills folder that cannot be resolved as Io.
AppError install_io_of(const AppError& error) {
  if (error.kind() == ErrorKind::Io) return error;
  return AppError::io(IoError::other(app_error_message(error)));
}

}  // namespace

// Makes the path one prefix at a time: for "/a/b/c" it tries "/a", "/a/b" and "/a/b/c". Searching
// from 1 steps over the leading slash.
Result<void> ensure_folder(const std::string& path) {
  std::size_t at = 1;
  while (true) {
    const std::size_t slash = path.find('/', at);
    const std::string prefix = slash == std::string::npos ? path : path.substr(0, slash);
    if (!prefix.empty() && ::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST)
      return std::unexpected(install_io_errno(errno));
    if (slash == std::string::npos) break;
    at = slash + 1;
  }
  struct stat info{};
  // mkdir gives EEXIST for a file of that name too, so only this check shows that the path is a
  // folder. An empty path also fails here.
  if (::stat(path.c_str(), &info) != 0) return std::unexpected(install_io_errno(errno));
  if (!S_ISDIR(info.st_mode)) return std::unexpected(install_io_errno(ENOTDIR));
  return {};
}

Result<Skill> install_skill(const std::string& skills_folder, const std::string& path, const TreeCopyLimits& limits) {
  auto source = base::real_path(path);
  if (!source) return std::unexpected(AppError::not_found(path));
  const auto chosen = read_skill(*source, "user", std::nullopt);
  if (!chosen) {
    return std::unexpected(
        AppError::invalid_input("choose a folder with a SKILL.md (at most 256 KB) whose name has no spaces"));
  }
  // The name comes from the resolved path, so choosing a link gives the name of the folder it
  // points to. Bytes replaced here are no longer ASCII, and is_folder_name refuses them.
  const std::string name = base::lossy_utf8(last_path_name(*source));
  if (!is_folder_name(name))
    return std::unexpected(AppError::invalid_input(name + " cannot be used as a skill folder name"));
  TRY(ensure_folder(skills_folder));
  const std::string target = skills_folder + "/" + name;
  // Made exclusively before the copy, so two installs of one name can never copy into one folder.
  if (::mkdir(target.c_str(), 0777) != 0) {
    if (errno == EEXIST) return std::unexpected(AppError::already_exists("a skill folder named " + name));
    return std::unexpected(install_io_errno(errno));
  }
  // This call made the target itself, so removing it whole touches no skill that was there before.
  if (auto copied = copy_plugin_tree(*source, target, limits); !copied) {
    base::remove_tree(target);
    return std::unexpected(std::move(copied).error());
  }
  auto installed = read_skill(target, "user", std::nullopt);
  if (!installed) return std::unexpected(AppError::internal(chosen->name + " could not be read after copying"));
  return std::move(*installed);
}

Result<void> remove_skill(const std::string& skills_folder, const std::string& dir) {
  auto root = base::real_path(skills_folder);
  if (!root) return std::unexpected(install_io_of(root.error()));
  auto canonical = base::real_path(dir);
  if (!canonical) return std::unexpected(AppError::not_found(dir));
  const std::size_t slash = canonical->rfind('/');
  const std::string parent = slash == 0 ? "/" : canonical->substr(0, slash);
  // Two folders that lie within each other are the same one. With the root "/s", "/s/a" passes,
  // while "/s/a/b" and "/s" itself do not; a link that leads elsewhere fails as well.
  const bool directly_inside = *canonical != "/" && path_is_within(*root, parent) && path_is_within(parent, *root);
  if (!directly_inside) {
    return std::unexpected(AppError::invalid_input("only skills in ZOLTMIRVA's own skills folder can be removed here"));
  }
  struct stat info{};
  if (::lstat(canonical->c_str(), &info) != 0) return std::unexpected(install_io_errno(errno));
  // A file directly inside the skills folder is no skill folder: its removal is refused as the
  // system refuses removing a file as a folder.
  if (!S_ISDIR(info.st_mode)) return std::unexpected(install_io_errno(ENOTDIR));
  if (const int err = base::remove_tree(*canonical); err != 0) return std::unexpected(install_io_errno(err));
  return {};
}

}  // namespace zolt::plugins
