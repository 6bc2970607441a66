#include "workspace/path_confinement.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "base/real_path.h"
#include "base/unicode.h"
#include "workspace/detail/dir_handle.h"
#include "core/app_state.h"

namespace zolt::workspace {

namespace {

constexpr std::string_view kReplacementChar = "\xEF\xBF\xBD";

// The canonical form of `normalized`; when it cannot be resolved and it does not even lie lexically
// inside a root, the answer is OutsideWorkspace, so that callers cannot probe which outside paths exist.
Result<std::string> canonical_or_outside(const std::vector<std::string>& roots, const std::string& normalized,
                                         std::string_view as_passed) {
  auto real = base::real_path(normalized);
  if (!real && !containing_root(roots, normalized)) {
    return std::unexpected(AppError::outside_workspace(std::string(as_passed)));
  }
  return real;
}

}  // namespace

// Paths reach us as text in which names that are not UTF-8 show U+FFFD, so such a text can stand for
// two entries (the raw name, and a name really holding U+FFFD). A path is refused when one of its
// names holds U+FFFD and its folder has an entry whose raw name is not UTF-8 but reads as that name.
Result<void> refuse_ambiguous_names(const std::string& normalized, std::string_view as_passed) {
  if (normalized.find(kReplacementChar) == std::string::npos) return {};
  std::size_t start = 1;
  while (start < normalized.size()) {
    std::size_t end = normalized.find('/', start);
    if (end == std::string::npos) end = normalized.size();
    const std::string_view name = std::string_view(normalized).substr(start, end - start);
    if (name.find(kReplacementChar) != std::string_view::npos) {
      const std::string folder = start == 1 ? "/" : normalized.substr(0, start - 1);
      detail::DirHandle dir(::opendir(folder.c_str()));
      while (dir) {
        const dirent* entry = ::readdir(dir.get());
        if (!entry) break;
        const std::string_view raw = entry->d_name;
        if (!base::is_valid_utf8(raw) && base::lossy_utf8(raw) == name) {
          return std::unexpected(AppError::invalid_input(
              "the name is ambiguous: an entry there has a name that is not valid UTF-8: " + std::string(as_passed)));
        }
      }
    }
    start = end + 1;
  }
  return {};
}

Result<std::string> normalize_path(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) {
    return std::unexpected(AppError::invalid_input("empty or malformed path"));
  }
  if (path.front() != '/') {
    return std::unexpected(AppError::invalid_input("path must be absolute: " + std::string(path)));
  }
  std::string result = "/";
  std::size_t pos = 0;
  while (pos < path.size()) {
    std::size_t next = path.find('/', pos);
    if (next == std::string_view::npos) next = path.size();
    const std::string_view name = path.substr(pos, next - pos);
    pos = next + 1;
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (result == "/") {
        return std::unexpected(AppError::invalid_input("path escapes its root: " + std::string(path)));
      }
      const std::size_t slash = result.rfind('/');
      result.resize(slash == 0 ? 1 : slash);
      continue;
    }
    if (result.size() > 1) result += '/';
    result += name;
  }
  return result;
}

bool path_is_within(std::string_view path, std::string_view root) {
  if (root == "/") return !path.empty() && path.front() == '/';
  if (path.size() < root.size() || path.substr(0, root.size()) != root) return false;
  return path.size() == root.size() || path[root.size()] == '/';
}

std::optional<std::string> containing_root(const std::vector<std::string>& roots, std::string_view path) {
  for (const auto& root : roots) {
    if (path_is_within(path, root)) return root;
  }
  return std::nullopt;
}

Result<std::string> resolve_in_workspace(const std::vector<std::string>& roots, std::string_view path) {
  const std::string normalized = TRY(normalize_path(path));
  TRY(refuse_ambiguous_names(normalized, path));
  const std::string real = TRY(canonical_or_outside(roots, normalized, path));
  if (containing_root(roots, real)) return real;
  return std::unexpected(AppError::outside_workspace(std::string(path)));
}

Result<std::string> resolve_entry_in_workspace(const std::vector<std::string>& roots, std::string_view path) {
  const std::string normalized = TRY(normalize_path(path));
  TRY(refuse_ambiguous_names(normalized, path));
  if (normalized == "/") return resolve_in_workspace(roots, path);
  const std::size_t slash = normalized.rfind('/');
  const std::string parent = slash == 0 ? "/" : normalized.substr(0, slash);
  const std::string name = normalized.substr(slash + 1);
  // Read in place rather than copied out through TRY: with optimisation GCC 12 takes that copy for
  // possibly uninitialised when it is compared below.
  const auto resolved_parent = canonical_or_outside(roots, parent, path);
  if (!resolved_parent) return std::unexpected(resolved_parent.error());
  const std::string& real_parent = *resolved_parent;
  const std::string entry = real_parent == "/" ? "/" + name : real_parent + "/" + name;
  struct stat info {};
  if (::lstat(entry.c_str(), &info) != 0) return std::unexpected(errno_error_for_path(errno, entry));
  if (!S_ISLNK(info.st_mode)) return resolve_in_workspace(roots, path);
  if (containing_root(roots, real_parent)) return entry;
  return std::unexpected(AppError::outside_workspace(std::string(path)));
}

std::optional<std::string> resolve_file_inside(const std::string& folder, std::string_view path) {
  const auto normalized = normalize_path(path);
  if (!normalized) return std::nullopt;
  const auto real = base::real_path(*normalized);
  const auto real_folder = base::real_path(folder);
  if (!real || !real_folder || !path_is_within(*real, *real_folder)) return std::nullopt;
  struct stat info {};
  if (::stat(real->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return *real;
}

Result<std::string> resolve_working_dir(const AppState& state, const std::optional<std::string>& folder) {
  const auto roots = workspace_roots(state);
  if (!roots) {
    for (const char* name : {"USERPROFILE", "HOME", "TMPDIR"}) {
      if (const char* value = std::getenv(name)) return std::string(value);
    }
    return std::string("/tmp");
  }
  if (folder) return resolve_in_workspace(*roots, *folder);
  return roots->front();
}

}  // namespace zolt::workspace
