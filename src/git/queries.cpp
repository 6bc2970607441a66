/*
 * Answers questions about a repository by running git and reading its exit status and output. Most
 * functions tell three outcomes apart: a value, an empty optional for an ordinary "there is none",
 * and an error when git could not answer. Paths are made relative to the top-level folder by
 * comparing their components as text, without touching the disk, and git_show_stage builds on that
 * together with require_toplevel. Only git_toplevel keeps results between calls, through the
 * top-level cache.
 */
#include "git/queries.h"

#include <sys/stat.h>

#include <filesystem>

#include <fmt/format.h>

#include "base/unicode.h"
#include "git/detail/decode_text.h"
#include "git/detail/text.h"
#include "git/runner.h"
#include "git/toplevel_cache.h"

namespace zolt::git {

namespace {

// stat follows symbolic links, so a link to a folder counts; a failed stat, for whatever reason,
// answers false.
bool is_folder(const std::filesystem::path& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The nearest existing folder at or above `folder`.
std::optional<std::filesystem::path> nearest_existing_folder(const std::string& folder) {
  std::filesystem::path path(folder);
  while (true) {
    if (!path.empty() && is_folder(path)) return path;
    // Ends the climb at "/", which has no relative part, and at the empty path that a relative
    // name such as "a" climbs to. With only "/repo" existing, "/repo/gone/sub" climbs twice and
    // gives "/repo".
    if (!path.has_relative_path() || path.parent_path() == path) return std::nullopt;
    path = path.parent_path();
  }
}

// Path components, without empty ones (repeated or trailing slashes) and "." entries.
std::vector<std::string> components(const std::string& path) {
  // "/a//b/./c/" gives "/", "a", "b", "c". A ".." is kept as it stands, since nothing is resolved
  // here.
  std::vector<std::string> parts;
  for (const auto& part : std::filesystem::path(path)) {
    const std::string text = part.string();
    if (text.empty() || text == ".") continue;
    parts.push_back(text);
  }
  return parts;
}

std::string trimmed_text(const std::string& bytes) {
  return std::string(detail::trim_unicode(base::lossy_utf8(bytes)));
}

}  // namespace

Result<std::optional<std::string>> git_toplevel(const std::string& folder) {
  const auto start = nearest_existing_folder(folder);
  if (!start) return std::optional<std::string>();
  // The cache is keyed by the existing start folder, not by the folder asked for. Only canonical
  // answers are remembered below, so a folder outside a repository is asked about again and a
  // later git init is noticed.
  if (auto known = cached_toplevel(*start)) return known;
  const GitRun run = TRY(run_git(start->string(), {"rev-parse", "--show-toplevel"}));
  if (!run.status.success()) return std::optional<std::string>();
  const std::string printed = trimmed_text(run.stdout_bytes);
  std::error_code error;
  const auto canonical = std::filesystem::canonical(printed, error);
  // git's own path is still a usable answer, but it is not cached in this form.
  if (error) return std::optional<std::string>(printed);
  remember_toplevel(*start, canonical.string());
  return std::optional<std::string>(canonical.string());
}

Result<std::string> require_toplevel(const std::string& folder) {
  auto top = TRY(git_toplevel(folder));
  if (!top) return std::unexpected(not_a_repository(folder));
  return std::move(*top);
}

Result<std::optional<std::string>> git_upstream(const std::string& folder) {
  // Fails on a detached HEAD or a branch without an upstream, which is no error here: the remote
  // list decides instead. "origin/main" gives "origin"; a name without a slash also falls through
  // to the list.
  if (auto upstream = git_output(folder, {"rev-parse", "--abbrev-ref", "--symbolic-full-name", "@{u}"})) {
    const std::string_view name = detail::trim_unicode(*upstream);
    const std::size_t slash = name.find('/');
    if (slash != std::string_view::npos) return std::optional<std::string>(std::string(name.substr(0, slash)));
  }
  const std::string remotes = TRY(git_output(folder, {"remote"}));
  std::vector<std::string> names;
  for (const auto line : detail::split_lines(remotes)) {
    const std::string_view name = detail::trim_unicode(line);
    if (!name.empty()) names.emplace_back(name);
  }
  if (names.empty()) return std::optional<std::string>();
  for (const auto& name : names) {
    if (name == "origin") return std::optional<std::string>(name);
  }
  return std::optional<std::string>(names.front());
}

Result<std::optional<std::string>> git_remote_url(const std::string& folder) {
  const auto remote = TRY(git_upstream(folder));
  if (!remote) return std::optional<std::string>();
  auto url = git_output(folder, {"remote", "get-url", *remote});
  // A failed get-url gives none, whereas a failure inside git_upstream is passed on.
  if (!url) return std::optional<std::string>();
  return std::optional<std::string>(std::string(detail::trim_unicode(*url)));
}

std::vector<GitWorktreeEntry> parse_worktree_list(std::string_view text) {
  std::vector<GitWorktreeEntry> entries;
  // The record being filled. Each "worktree " line opens one and stores the one before it, so
  // attribute lines ahead of the first such line are ignored.
  std::optional<GitWorktreeEntry> current;
  for (const auto line : detail::split_lines(text)) {
    if (line.starts_with("worktree ")) {
      if (current) entries.push_back(std::move(*current));
      current = GitWorktreeEntry{std::string(detail::trim_unicode(line.substr(9))), std::nullopt, false, std::nullopt};
    } else if (line.starts_with("branch ") && current) {
      std::string_view branch = detail::trim_unicode(line.substr(7));
      if (branch.starts_with("refs/heads/")) branch.remove_prefix(11);
      current->branch = std::string(branch);
    } else if (line.starts_with("prunable") && current) {
      // Matched by prefix because git may print a reason after the word.
      current->prunable = true;
    } else if (line.starts_with("locked") && current) {
      // A bare "locked" leaves the empty text, which still differs from none, the mark of an
      // unlocked worktree.
      current->lockReason = std::string(detail::trim_unicode(line.substr(6)));
    }
  }
  // No further "worktree " line follows the last record, so it is stored here.
  if (current) entries.push_back(std::move(*current));
  return entries;
}

Result<std::vector<GitWorktreeEntry>> git_worktree_list(const std::string& folder) {
  const std::string text = TRY(git_output(folder, {"worktree", "list", "--porcelain"}));
  return parse_worktree_list(text);
}

bool git_commit_exists(const std::string& folder, const std::string& revision) {
  // The "^{commit}" suffix makes git follow an annotated tag to its commit and fail for a blob or
  // a tree.
  const auto run = run_git(folder, {"cat-file", "-e", revision + "^{commit}"});
  return run && run->status.success();
}

Result<bool> git_is_ancestor(const std::string& folder, const std::string& ancestor, const std::string& commit) {
  const GitRun run = TRY(run_git(folder, {"merge-base", "--is-ancestor", ancestor, commit}));
  // merge-base answers by exit code: 0 is yes, 1 is no, anything else is an error. The signal is
  // checked as well, so that a killed run is not taken for an answer.
  if (run.status.signal == 0 && run.status.code == 0) return true;
  if (run.status.signal == 0 && run.status.code == 1) return false;
  return std::unexpected(AppError::git(trimmed_text(run.stderr_bytes)));
}

Result<std::vector<std::string>> repo_relative_paths(const std::string& root, const std::vector<std::string>& paths) {
  const std::vector<std::string> root_parts = components(root);
  std::vector<std::string> relative;
  relative.reserve(paths.size());
  for (const auto& path : paths) {
    const std::vector<std::string> parts = components(path);
    // Also true when both are relative; only a mix of the two kinds is turned away.
    const bool both_absolute = root.starts_with('/') == path.starts_with('/');
    // The size test must come before std::equal, which would otherwise read past the end of a
    // shorter path. Comparing whole components keeps "/repository/a" out of "/repo", where a plain
    // text prefix would match.
    if (!both_absolute || parts.size() < root_parts.size() ||
        !std::equal(root_parts.begin(), root_parts.end(), parts.begin())) {
      return std::unexpected(AppError::git(
          fmt::format("{} is not inside repository {}", base::lossy_utf8(path), base::lossy_utf8(root))));
    }
    // For root "/repo", "/repo/src/a.cpp" leaves "src/a.cpp".
    std::string rest;
    for (std::size_t i = root_parts.size(); i < parts.size(); ++i) {
      if (!rest.empty()) rest += '/';
      rest += parts[i];
    }
    relative.push_back(std::move(rest));
  }
  return relative;
}

Result<std::vector<std::string>> literal_pathspecs(const std::string& root, const std::vector<std::string>& paths) {
  std::vector<std::string> specs = TRY(repo_relative_paths(root, paths));
  // With the prefix, "a*.txt" matches the file of that name and not "ab.txt". The root's empty
  // text becomes ".", which names the whole tree.
  for (auto& pathspec : specs) pathspec = ":(literal)" + (pathspec.empty() ? std::string(".") : pathspec);
  return specs;
}

Result<std::optional<std::string>> git_show_stage(const std::string& folder, const std::string& path, int stage) {
  const std::string top = TRY(require_toplevel(folder));
  // git reads the path in ":2:src/a.cpp" from the top level, so the path is made relative to it
  // and the command runs there. The path must be spelled under the top-level folder as
  // git_toplevel returns it.
  const auto relative = TRY(repo_relative_paths(top, {path}));
  const GitRun run = TRY(run_git(top, {"show", fmt::format(":{}:{}", stage, relative.front())}));
  if (!run.status.success()) return std::optional<std::string>();
  auto decoded = detail::decode_text(run.stdout_bytes);
  if (!decoded) return std::optional<std::string>();
  return std::optional<std::string>(std::move(decoded->text));
}

Result<void> git_worktree_remove_force(const std::string& root, const std::string& worktree_path) {
  const GitRun run = TRY(run_git(root, {"worktree", "remove", "--force", worktree_path}));
  if (run.status.success()) return {};
  const std::string err = base::lossy_utf8(run.stderr_bytes);
  // Rests on the wording of git's message, because the exit status does not tell this case from
  // other failures.
  if (err.find("is not a working tree") != std::string::npos) return {};
  return std::unexpected(AppError::git(std::string(detail::trim_unicode(err))));
}

}  // namespace zolt::git
