// Snapshots of an agent worktree's work as one commit, written through a temporary index so that the
// agent's own index, HEAD, branch and files stay exactly as they were.
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "base/unicode.h"
#include "base/untrusted_file.h"
#include "base/uuid.h"
#include "git/detail/text.h"
#include "git/queries.h"
#include "git/runner.h"
#include "git/worktree.h"
#include "git/worktree_index.h"

namespace zolt::git {

std::string temporary_index_path() {
  const char* tmp = std::getenv("TMPDIR");
  const std::string folder = tmp && *tmp ? tmp : "/tmp";
  std::string hex;
  for (const char c : base::uuid_v4()) {
    if (c != '-') hex.push_back(c);
  }
  return (std::filesystem::path(folder) / ("zolt-index-" + hex)).string();
}

namespace {

// The index file git keeps for the worktree at `folder`: read from its ".git" file (a linked worktree)
// or folder (a main checkout) without starting git; empty when it cannot be told.
std::string own_index_path(const std::string& folder) {
  const std::filesystem::path dot_git = std::filesystem::path(folder) / ".git";
  std::error_code error;
  if (std::filesystem::is_directory(dot_git, error)) return (dot_git / "index").string();
  // The checkout controls this file: read it as a small regular file only.
  const auto text = base::read_untrusted_file(dot_git.string(), 64 * 1024);
  if (!text) return {};
  const std::string line = text->substr(0, text->find('\n'));
  if (!line.starts_with("gitdir: ")) return {};
  std::filesystem::path gitdir(std::string(detail::trim_ascii(line.substr(8))));
  if (gitdir.is_relative()) gitdir = std::filesystem::path(folder) / gitdir;
  return (gitdir / "index").string();
}

// A copy of the index with the original's modification time: git trusts a file's recorded stat data
// only when the file changed before the index was written, so a copy dated later would hide edits made
// in the same instant as the original was written.
bool copy_index(const std::string& from, const std::string& to) {
  struct stat info{};
  if (::stat(from.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  std::error_code error;
  if (!std::filesystem::copy_file(from, to, error) || error) {
    ::unlink(to.c_str());
    return false;
  }
  const struct timespec times[2] = {info.st_atim, info.st_mtim};
  if (::utimensat(AT_FDCWD, to.c_str(), times, 0) != 0) {
    ::unlink(to.c_str());
    return false;
  }
  return true;
}

// Where the row's previous snapshot stands against HEAD.
struct PreviousSnapshot {
  enum State { None, Ancestor, NotAncestor } state = None;
  std::string commit;
};

// One git run answers both whether the previous snapshot still exists and whether HEAD already holds
// it: "merge-base --is-ancestor" exits with 0 or 1 only for a commit it found. Any other ending asks
// whether the commit exists at all; a commit that is gone counts as no previous snapshot, and for one
// that exists the failed question is the error. The question is started before the worktree's tree is
// written and read after, so the two go on at the same time.
class PreviousSnapshotQuestion {
 public:
  PreviousSnapshotQuestion(const std::string& root, const std::optional<std::string>& previous, const std::string& head)
      : m_root(root), m_previous(previous) {
    if (m_previous) m_started = start_git(root, {"merge-base", "--is-ancestor", *m_previous, head});
  }

  Result<PreviousSnapshot> answer() {
    if (!m_previous) return PreviousSnapshot{};
    Result<GitRun> run = m_started ? m_started->finish() : Result<GitRun>(std::unexpected(m_started.error()));
    if (run && run->status.signal == 0 && (run->status.code == 0 || run->status.code == 1)) {
      return PreviousSnapshot{run->status.code == 0 ? PreviousSnapshot::Ancestor : PreviousSnapshot::NotAncestor,
                              *m_previous};
    }
    if (!git_commit_exists(m_root, *m_previous)) return PreviousSnapshot{};
    if (!run) return std::unexpected(run.error());
    return std::unexpected(AppError::git(std::string(detail::trim_unicode(base::lossy_utf8(run->stderr_bytes)))));
  }

 private:
  std::string m_root;
  std::optional<std::string> m_previous;
  Result<StartedGit> m_started = std::unexpected(AppError::git("not asked"));
};

}  // namespace

TemporaryIndex::TemporaryIndex(const std::string& folder) : m_folder(folder), m_path(temporary_index_path()) {}

TemporaryIndex::~TemporaryIndex() {
  ::unlink(m_path.c_str());
  ::unlink((m_path + ".lock").c_str());
}

Result<void> TemporaryIndex::fill() {
  // The worktree's own index lets git reuse the stat data of every unchanged file, so only changed files
  // are read; "add -A" then makes it hold exactly the folder's current files. Without one, HEAD's tree
  // is the start.
  const std::string own = own_index_path(m_folder);
  if (!own.empty() && copy_index(own, m_path)) {
    // An index git cannot use from another folder (a split index, for one) falls back to HEAD's tree.
    if (add_all()) return {};
    ::unlink(m_path.c_str());
  }
  TRY(git_output(m_folder, {"read-tree", "HEAD"}, {{"GIT_INDEX_FILE", m_path}}));
  return add_all();
}

Result<void> TemporaryIndex::add_all() {
  TRY(git_output(m_folder, {"add", "-A", "--ignore-errors", "--", "."}, {{"GIT_INDEX_FILE", m_path}}));
  return {};
}

Result<std::string> TemporaryIndex::output(const std::vector<std::string>& args) {
  return git_output(m_folder, args, {{"GIT_INDEX_FILE", m_path}});
}

Result<std::string> worktree_current_tree(const std::string& folder) {
  TemporaryIndex index(folder);
  TRY(index.fill());
  const std::string tree = TRY(index.output({"write-tree"}));
  return std::string(detail::trim_unicode(tree));
}

Json worktree_snapshot_json(const WorktreeSnapshot& snapshot) {
  Json out = Json::object();
  out["id"] = snapshot.id;
  out["commit"] = snapshot.commit;
  out["files"] = changed_files_json(snapshot.files);
  return out;
}

Result<WorktreeSnapshot> worktree_snapshot(store::Database& db, const std::string& id) {
  // HEAD and its tree in one run, read while git is asked whether the folder is still the row's
  // worktree; its answer counts only once that check has passed.
  Result<StartedGit> heads_run = std::unexpected(AppError::git("not started"));
  const OwnedWorktree owned = TRY(worktree_require_owned(db, id, [&](const Worktree& loaded) {
    heads_run = start_git(loaded.path, {"rev-parse", "HEAD", "HEAD^{tree}"});
  }));
  const Worktree& row = owned.row;
  const std::string& root = owned.repo_root;
  auto trimmed = [](const std::string& text) { return std::string(detail::trim_unicode(text)); };
  if (!heads_run) return std::unexpected(heads_run.error());
  const std::string heads = TRY(git_output_of(heads_run->finish()));
  const auto lines = detail::split_lines(heads);
  if (lines.size() < 2) return std::unexpected(AppError::git("git rev-parse did not name HEAD and its tree"));
  const std::string head = trimmed(std::string(lines[0]));
  const std::string head_tree = trimmed(std::string(lines[1]));
  PreviousSnapshotQuestion question(root, row.snapshotCommit, head);
  const std::string current = TRY(worktree_current_tree(row.path));
  const PreviousSnapshot previous = TRY(question.answer());

  std::optional<std::string> commit;
  if (current == head_tree && previous.state != PreviousSnapshot::NotAncestor) commit = head;
  if (!commit) {
    std::vector<std::string> parents = {head};
    if (previous.state == PreviousSnapshot::NotAncestor) parents.push_back(previous.commit);
    commit =
        TRY(git_commit_tree(root, current, parents, fmt::format("zolt: snapshot of {} ({})", row.owner, row.branch)));
  }
  // The changed files are read while the ref and the row are written; the list is used only once
  // both are done, so a failure of either still leaves the later steps undone.
  Result<StartedGit> listing = start_git(root, diff_name_status_args(row.baseCommit, *commit));
  TRY(git_output(root, {"update-ref", snapshot_ref(row.id), *commit}));
  {
    auto conn = db.lock();
    TRY(worktree_set_snapshot(*conn, row.id, *commit));
  }
  WorktreeSnapshot snapshot{row.id, *commit, {}};
  snapshot.files = TRY(name_status_of(listing ? listing->finish() : Result<GitRun>(std::unexpected(listing.error()))));
  return snapshot;
}

}  // namespace zolt::git
