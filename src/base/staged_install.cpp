#include "base/staged_install.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <string_view>
#include <vector>

#include "base/remove_tree.h"
#include "base/uuid.h"

namespace zolt::base {

namespace {

constexpr std::size_t kHexLength = 32;

bool entry_exists(const std::string& path) {
  struct stat info{};
  return ::lstat(path.c_str(), &info) == 0;
}

std::string fresh_hex() {
  std::string hex = uuid_v4();
  std::erase(hex, '-');
  return hex;
}

bool is_hex(std::string_view text) {
  return text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// A name an old copy may be put back under: one plain, visible entry of the folder.
bool usable_name(std::string_view name) {
  return !name.empty() && !name.starts_with('.') && name.find('/') == std::string_view::npos;
}

// The installed name carried by ".old-{hex}-{name}"; none for an entry of the older form.
std::optional<std::string> carried_name(std::string_view entry) {
  std::string_view rest = entry.substr(std::string_view(kOldCopyPrefix).size());
  if (rest.size() <= kHexLength + 1 || !is_hex(rest.substr(0, kHexLength)) || rest[kHexLength] != '-') {
    return std::nullopt;
  }
  return std::string(rest.substr(kHexLength + 1));
}

AppError io_error(int err, const std::string& path) {
  return errno_error_for_path(err, path);
}

// The two renames, for a file system without the exchange.
Result<void> swap_in_two_steps(const std::string& folder, const std::string& staged, const std::string& target,
                               const std::string& target_name) {
  const std::string old = folder + "/" + kOldCopyPrefix + fresh_hex() + "-" + target_name;
  if (::rename(target.c_str(), old.c_str()) != 0) return std::unexpected(io_error(errno, target));
  if (::rename(staged.c_str(), target.c_str()) != 0) {
    const int err = errno;
    (void)::rename(old.c_str(), target.c_str());
    return std::unexpected(io_error(err, target));
  }
  (void)remove_tree(old);
  return {};
}

}  // namespace

Result<void> put_staged_in_place(const std::string& folder, const std::string& staged_name,
                                 const std::string& target_name) {
  const std::string staged = folder + "/" + staged_name;
  const std::string target = folder + "/" + target_name;
  Result<void> placed;
  if (!entry_exists(target)) {
    if (::rename(staged.c_str(), target.c_str()) != 0) placed = std::unexpected(io_error(errno, target));
  } else if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
    // The old copy now stands under the staged name; a kill before it is gone leaves it to the sweep.
    (void)remove_tree(staged);
    return {};
  } else if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
    placed = swap_in_two_steps(folder, staged, target, target_name);
  } else {
    placed = std::unexpected(io_error(errno, target));
  }
  if (!placed) (void)remove_tree(staged);
  return placed;
}

void sweep_install_leftovers(const std::string& folder, const OldCopyName& name_of) {
  struct CloseDir {
    void operator()(DIR* dir) const { ::closedir(dir); }
  };
  std::unique_ptr<DIR, CloseDir> dir(::opendir(folder.c_str()));
  if (!dir) return;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir.get())) names.emplace_back(entry->d_name);
  dir.reset();

  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    const std::string_view view(name);
    if (view.starts_with(kStagingPrefix) || view.starts_with(kDownloadPrefix) || view.starts_with(kRemovedPrefix)) {
      (void)remove_tree(path);
      continue;
    }
    if (!view.starts_with(kOldCopyPrefix)) continue;
    std::optional<std::string> installed = carried_name(view);
    if (!installed && name_of) installed = name_of(path);
    // An old copy that names no installed copy cannot be put back anywhere, and no install keeps it.
    if (!installed || !usable_name(*installed)) {
      (void)remove_tree(path);
      continue;
    }
    const std::string target = folder + "/" + *installed;
    // The kill came between the two renames: the old copy is the only one and goes back.
    if (!entry_exists(target) && ::rename(path.c_str(), target.c_str()) == 0) continue;
    (void)remove_tree(path);
  }
}

}  // namespace zolt::base
