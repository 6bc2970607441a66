#include "commands/git_workspace.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include <gio/gio.h>

namespace zolt::commands {

namespace {

// The path's components, without empty ones.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    const std::size_t cut = path.find('/');
    const std::string_view part = path.substr(0, cut);
    if (!part.empty()) parts.push_back(part);
    if (cut == std::string_view::npos) break;
    path.remove_prefix(cut + 1);
  }
  return parts;
}

bool within_any(const std::vector<std::string>& roots, std::string_view path) {
  for (const auto& root : roots) {
    if (path_within(path, root)) return true;
  }
  return false;
}

Result<std::string> canonical(const std::string& path) {
  char buffer[PATH_MAX];
  if (!::realpath(path.c_str(), buffer)) return std::unexpected(errno_error_for_path(errno, path));
  return std::string(buffer);
}

}  // namespace

Result<void> require_git_trust(GitTrust trust) {
  if (trust == GitTrust::Trusted) return {};
  return std::unexpected(AppError::conflict("trust this folder to use source control"));
}

namespace {

GitTrust trusted_until_trust_exists(const AppState& /*state*/) { return GitTrust::Trusted; }

std::atomic<GitTrustSource> g_trust_source{&trusted_until_trust_exists};

}  // namespace

void set_git_trust_source(GitTrustSource source) {
  g_trust_source.store(source ? source : &trusted_until_trust_exists);
}

GitTrust workspace_git_trust(const AppState& state) { return g_trust_source.load()(state); }

Result<void> git_may_run(const AppState& state) { return require_git_trust(workspace_git_trust(state)); }

bool path_within(std::string_view path, std::string_view root) {
  const auto path_parts = components(path);
  const auto root_parts = components(root);
  if (path_parts.size() < root_parts.size()) return false;
  for (std::size_t i = 0; i < root_parts.size(); ++i) {
    if (path_parts[i] != root_parts[i]) return false;
  }
  return true;
}

Result<std::string> git_normalize_path(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) {
    return std::unexpected(AppError::invalid_input("empty or malformed path"));
  }
  if (!path.starts_with('/')) {
    return std::unexpected(AppError::invalid_input("path must be absolute: " + std::string(path)));
  }
  std::vector<std::string_view> kept;
  for (const auto part : components(path)) {
    if (part == ".") continue;
    if (part == "..") {
      if (kept.empty()) return std::unexpected(AppError::invalid_input("path escapes its root: " + std::string(path)));
      kept.pop_back();
      continue;
    }
    kept.push_back(part);
  }
  std::string clean;
  for (const auto part : kept) {
    clean += '/';
    clean.append(part);
  }
  return clean.empty() ? std::string("/") : clean;
}

Result<std::string> git_resolve_in_workspace(const std::vector<std::string>& roots, std::string_view path) {
  const std::string clean = TRY(git_normalize_path(path));
  const std::string resolved = TRY(canonical(clean));
  if (!within_any(roots, resolved)) return std::unexpected(AppError::outside_workspace(std::string(path)));
  return resolved;
}

Result<std::string> resolve_entry_in_workspace(const std::vector<std::string>& roots, std::string_view path) {
  const std::string clean = TRY(git_normalize_path(path));
  if (clean == "/") return git_resolve_in_workspace(roots, path);
  const std::size_t slash = clean.rfind('/');
  const std::string parent = slash == 0 ? "/" : clean.substr(0, slash);
  const std::string name = clean.substr(slash + 1);
  const std::string real_parent = TRY(canonical(parent));
  const std::string joined = (real_parent == "/" ? "" : real_parent) + "/" + name;
  struct stat info{};
  if (::lstat(joined.c_str(), &info) != 0) return std::unexpected(errno_error_for_path(errno, joined));
  if (S_ISLNK(info.st_mode)) {
    if (within_any(roots, joined)) return joined;
    return std::unexpected(AppError::outside_workspace(std::string(path)));
  }
  return git_resolve_in_workspace(roots, path);
}

Result<std::vector<std::string>> resolve_workspace_paths(const std::vector<std::string>& roots,
                                                         const std::vector<std::string>& paths) {
  if (paths.empty()) return std::unexpected(AppError::invalid_input("no paths given"));
  std::vector<std::string> resolved;
  resolved.reserve(paths.size());
  for (const auto& path : paths) {
    auto entry = resolve_entry_in_workspace(roots, path);
    if (entry) {
      resolved.push_back(std::move(*entry));
      continue;
    }
    if (entry.error().kind() != ErrorKind::NotFound) return std::unexpected(entry.error());
    std::string clean = TRY(git_normalize_path(path));
    if (!within_any(roots, clean)) return std::unexpected(AppError::outside_workspace(path));
    resolved.push_back(std::move(clean));
  }
  return resolved;
}

Result<void> move_to_trash(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  GError* error = nullptr;
  const bool moved = g_file_trash(file, nullptr, &error);
  g_object_unref(file);
  if (moved) return {};
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return std::unexpected(AppError::internal("could not move to Recycle Bin: " + text));
}

void record_git_audit(AppState& /*state*/, std::string_view /*action*/, std::optional<std::string> /*target*/,
                      std::optional<std::string> /*detail*/) {
  // The audit log is not part of the application state yet; the rows are written once it is.
}

}  // namespace zolt::commands
