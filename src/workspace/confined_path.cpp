#include "workspace/confined_path.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

#include "workspace/file_names.h"
#include "workspace/path_confinement.h"

namespace zolt::workspace {

namespace {

// How often a resolution is redone when a link appeared on its way: a folder replaced for good by a
// link resolves the new way on the next try; one swapped back and forth is given up on.
constexpr int kAttempts = 4;

Result<ConfinedPath> split_by_root(const std::vector<std::string>& roots, std::string canonical,
                                   std::string_view as_passed) {
  const auto root = containing_root(roots, canonical);
  if (!root) return std::unexpected(AppError::outside_workspace(std::string(as_passed)));
  ConfinedPath out;
  if (canonical.size() > root->size()) out.relative = canonical.substr(*root == "/" ? 1 : root->size() + 1);
  out.root = *root;
  out.path = std::move(canonical);
  return out;
}

Result<ConfinedPath> confine_as(const std::vector<std::string>& roots, std::string_view path, Confine how) {
  switch (how) {
    case Confine::Target:
      return confine_path(roots, path);
    case Confine::Entry:
      return confine_entry(roots, path);
    case Confine::NewEntry:
      return confine_new_entry(roots, path);
  }
  return confine_path(roots, path);
}

// True for the answers of a walk that met a link where the confined path had none: the file system changed under the call.
bool changed_under_us(int err) { return err == ELOOP || err == EXDEV; }

}  // namespace

Result<ConfinedPath> confine_path(const std::vector<std::string>& roots, std::string_view path) {
  return split_by_root(roots, TRY(resolve_in_workspace(roots, path)), path);
}

Result<ConfinedPath> confine_entry(const std::vector<std::string>& roots, std::string_view path) {
  return split_by_root(roots, TRY(resolve_entry_in_workspace(roots, path)), path);
}

Result<ConfinedPath> confine_new_entry(const std::vector<std::string>& roots, std::string_view path) {
  return split_by_root(roots, TRY(new_entry_path(roots, path)), path);
}

Result<OpenedPath> open_in_workspace(const std::vector<std::string>& roots, std::string_view path, int flags) {
  for (int attempt = 1;; ++attempt) {
    OpenedPath out{TRY(confine_path(roots, path)), {}};
    const auto root = TRY(base::RootDir::open(out.where.root));
    const int err = base::open_beneath(root.fd(), out.where.relative, flags, 0, out.fd);
    if (err == 0) return out;
    if (!changed_under_us(err) || attempt == kAttempts) {
      return std::unexpected(errno_error_for_path(err, out.where.path));
    }
  }
}

Result<OpenedEntry> open_entry_in_workspace(const std::vector<std::string>& roots, std::string_view path,
                                            Confine how, std::string_view root_refusal) {
  for (int attempt = 1;; ++attempt) {
    OpenedEntry out{TRY(confine_as(roots, path, how)), {}};
    // Roots may lie inside one another: any of them is refused, not only the one that holds it.
    if (out.where.relative.empty() || std::find(roots.begin(), roots.end(), out.where.path) != roots.end()) {
      return std::unexpected(AppError::invalid_input(std::string(root_refusal)));
    }
    const auto root = TRY(base::RootDir::open(out.where.root));
    const std::size_t slash = out.where.relative.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : out.where.relative.substr(0, slash);
    const int err = base::open_beneath(root.fd(), folder, O_PATH | O_DIRECTORY, 0, out.entry.dir);
    if (err == 0) {
      out.entry.name = slash == std::string::npos ? out.where.relative : out.where.relative.substr(slash + 1);
      return out;
    }
    if (!changed_under_us(err) || attempt == kAttempts) {
      return std::unexpected(errno_error_for_path(err, root.full_path(folder)));
    }
  }
}

}  // namespace zolt::workspace
