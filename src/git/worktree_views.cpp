// What the interface shows of agent worktrees: the lists of worktrees and missions, a worktree's whole
// diff since its base, and one file at the base and now.
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "base/code_points.h"
#include "base/unicode.h"
#include "base/untrusted_file.h"
#include "base/unique_fd.h"
#include "git/detail/decode_text.h"
#include "git/detail/text.h"
#include "git/queries.h"
#include "git/runner.h"
#include "git/worktree.h"
#include "git/worktree_index.h"

namespace zolt::git {

namespace {

bool views_is_directory(const std::string& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::optional<std::string> decoded(std::string_view bytes) {
  auto text = detail::decode_text(bytes);
  if (!text) return std::nullopt;
  return std::move(text->text);
}

}  // namespace

Json listed_worktree_json(const ListedWorktree& listed) {
  Json out = worktree_json(listed.row);
  out["present"] = listed.present;
  out["head"] = optional_json(listed.head);
  out["changes"] = status_entries_json(listed.changes);
  out["commitsAhead"] = listed.commitsAhead;
  return out;
}

Json listed_mission_json(const ListedMission& listed) {
  Json out = mission_json(listed.mission);
  out["reviewPresent"] = listed.reviewPresent;
  return out;
}

Result<std::vector<ListedWorktree>> worktree_list_rows(store::Database& db, const std::string& folder) {
  const auto top = TRY(git_toplevel(folder));
  std::vector<ListedWorktree> listed;
  if (!top) return listed;
  const std::vector<Worktree> rows = TRY([&] {
    auto conn = db.lock();
    return worktrees_of_repo(*conn, base::lossy_utf8(*top));
  }());
  if (rows.empty()) return listed;
  const auto entries = TRY(git_worktree_list(*top));
  for (const auto& row : rows) {
    ListedWorktree item{row};
    if (views_is_directory(row.path)) {
      for (const auto& entry : entries) {
        if (entry.branch && *entry.branch == row.branch && same_folder(entry.path, row.path)) item.present = true;
      }
    }
    if (item.present) {
      if (auto head = git_output(row.path, {"rev-parse", "HEAD"})) item.head = std::string(detail::trim_unicode(*head));
      if (auto status = read_git_status(row.path)) item.changes = std::move(status->files);
      if (auto count = git_output(row.path, {"rev-list", "--count", row.baseCommit + "..HEAD"})) {
        item.commitsAhead = detail::parse_u32_or_zero(detail::trim_unicode(*count));
      }
    }
    listed.push_back(std::move(item));
  }
  return listed;
}

Result<std::vector<ListedMission>> worktree_missions_of_repo(store::Database& db, const std::string& folder) {
  const auto top = TRY(git_toplevel(folder));
  std::vector<ListedMission> listed;
  if (!top) return listed;
  {
    auto conn = db.lock();
    store::Statement statement = TRY(conn->cached(fmt::format(
        "SELECT {} FROM worktree_missions WHERE repo_root = ?1 ORDER BY created_ms DESC, id", kMissionColumns)));
    TRY(statement.bind(1, base::lossy_utf8(*top)));
    while (auto mission = TRY(worktree_mission_next(statement))) listed.push_back({std::move(*mission)});
  }
  for (auto& item : listed) item.reviewPresent = item.mission.reviewPath && views_is_directory(*item.mission.reviewPath);
  return listed;
}

Result<DiffText> worktree_diff_text(store::Database& db, const std::string& id) {
  const OwnedWorktree owned = TRY(worktree_require_owned(db, id));
  TemporaryIndex index(owned.row.path);
  TRY(index.fill());
  // Neither an external diff program nor a conversion filter named by the repository is run.
  const std::string diff = TRY(
      index.output({"diff", "--cached", "--no-color", "--no-ext-diff", "--no-textconv", "-M", owned.row.baseCommit}));
  return cut_diff_text(diff, kWorktreeDiffLimit);
}

Json file_versions_json(const FileVersions& versions) {
  Json out = Json::object();
  out["path"] = base::lossy_utf8(versions.path);
  out["original"] = optional_json(versions.original);
  out["modified"] = optional_json(versions.modified);
  return out;
}

Result<FileVersions> worktree_file_versions(store::Database& db, const std::string& id, const std::string& path) {
  const OwnedWorktree owned = TRY(worktree_require_owned(db, id));
  // The bytes of the name are kept: a "\" is an ordinary character of a file name here.
  const std::string p(base::trim_unicode_white_space(path));
  if (p.empty() || p.find('\0') != std::string::npos || p.starts_with('/') || p.find("..") != std::string::npos ||
      p.find(':') != std::string::npos) {
    return std::unexpected(AppError::invalid_input("not a repository-relative path: " + base::lossy_utf8(p)));
  }
  FileVersions versions;
  versions.path = p;
  // Confine first, read after: the joined path is made canonical and must stay inside the worktree
  // before anything is opened, so a planted link can lead the read neither out nor into a device.
  const std::string joined = (std::filesystem::path(owned.row.path) / p).string();
  std::error_code error;
  const auto canonical = std::filesystem::canonical(joined, error);
  if (!error) {
    const std::string root_key = path_key(owned.row.path) + "/";
    if (!path_key(canonical.string()).starts_with(root_key)) {
      return std::unexpected(AppError::outside_workspace(base::lossy_utf8(p)));
    }
    // A FIFO, a device or a file above the limit has no text to show rather than stalling the view.
    if (auto bytes = base::read_untrusted_file(canonical.string(), kWorktreeFileLimit)) versions.modified = decoded(*bytes);
  } else if (error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory) {
    return std::unexpected(errno_error_for_path(error.value(), joined));
  }
  const GitRun shown = TRY(run_git(owned.repo_root, {"show", owned.row.baseCommit + ":" + p}));
  if (shown.status.success()) versions.original = decoded(shown.stdout_bytes);
  return versions;
}

}  // namespace zolt::git
