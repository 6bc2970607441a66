// The source-control commands: status, staging, discarding, diff, commit, init, history and file versions.
#include <filesystem>

#include <fmt/format.h>

#include "base/unicode.h"
#include "commands/git_workspace.h"
#include "workspace/file_names.h"
#include "commands/registry.h"
#include "core/command_binding.h"
#include "git/detail/decode_text.h"
#include "git/detail/text.h"
#include "git/git.h"
#include "workspace/path_confinement.h"

namespace zolt::commands {

namespace {

// Turns source-control requests into git runs inside the open workspace. Each command creates its
// own `SourceControlRuns` and calls `git_roots` first, which settles whether the repository's
// programs may run. Commands that take paths then confine them to the roots, find the repository's
// top folder through `runs.toplevel` and run git there. The `runs` object holds the programs
// switch, so it has to live until the command's last git run.
constexpr std::uint32_t kDefaultLogCount = 100;
constexpr std::uint32_t kMaxLogCount = 1000;

// The workspace roots, with the repository's programs allowed in `runs` only where trust says so.
Result<std::vector<std::string>> git_roots(AppState& state, SourceControlRuns& runs) {
  // Without workspace roots the command ends here, before any git run.
  auto roots = TRY(require_workspace_roots(state));
  // This has to come before any `runs.toplevel` call: `decide` may switch programs on, while
  // `toplevel` can only switch them off. A workspace that is not trusted is no error here; the
  // command goes on with programs off.
  TRY(runs.decide(state));
  return roots;
}

// The folder to look for a path's repository from: its parent, or the path itself at "/".
std::string parent_folder(const std::string& path) {
  // "/repo/src/a.cpp" gives "/repo/src". The parent is empty for a bare name such as "a.txt",
  // which then comes back unchanged.
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  return parent.empty() ? path : parent.string();
}

struct PathRepository {
  std::string top;
  std::vector<std::string> pathspecs;
};

// The repository of the first path, and every path as a literal pathspec of it.
Result<PathRepository> repository_of(AppState& state, SourceControlRuns& runs,
                                     const std::vector<std::string>& resolved) {
  PathRepository repo;
  // `resolved` must not be empty, which `resolve_workspace_paths` ensures by refusing an empty
  // list. The first path alone picks the repository for the whole batch.
  repo.top = TRY(runs.toplevel(state, parent_folder(resolved.front())));
  repo.pathspecs = TRY(git::literal_pathspecs(repo.top, resolved));
  return repo;
}

// The "--" ends git's options, so a file named "-f" is read as a path. `args` is a copy, so the
// caller's list stays as it was.
std::vector<std::string> with_pathspecs(std::vector<std::string> args, const std::vector<std::string>& specs) {
  args.push_back("--");
  args.insert(args.end(), specs.begin(), specs.end());
  return args;
}

// Whether HEAD names a commit (false in a repository without commits).
Result<bool> head_exists(const std::string& top) {
  // Uses `run_git` because a failing exit status is the answer here, not an error. `--quiet` keeps
  // git from printing a message when HEAD has no commit yet.
  const git::GitRun run = TRY(git::run_git(top, {"rev-parse", "--verify", "--quiet", "HEAD"}));
  return run.status.success();
}

// The first line of a commit message: up to the first line feed, without a carriage return before it.
std::string first_line(const std::string& message) {
  const std::size_t feed = message.find('\n');
  if (feed == std::string::npos) return message;
  std::string line = message.substr(0, feed);
  // "Fix\r\nbody" gives "Fix". A message that starts with a line feed gives an empty line, hence
  // the check before `back()`.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

Result<Json> git_status(AppState& state) {
  SourceControlRuns runs;
  const auto roots = TRY(git_roots(state, runs));
  Json answer = Json::array();
  std::vector<std::string> seen;
  for (const auto& root : roots) {
    const git::GitStatus status = TRY(git::read_git_status(root));
    // A root outside any repository is left out of the answer, while a failed status read ends the
    // whole command.
    if (!status.repoRoot) continue;
    // Two roots inside one repository share a `repoRoot`, so that repository is reported once, at
    // the place of the first root.
    if (std::find(seen.begin(), seen.end(), *status.repoRoot) != seen.end()) continue;
    seen.push_back(*status.repoRoot);
    answer.push_back(git::git_status_json(status));
  }
  return answer;
}

Result<void> git_stage(AppState& state, std::vector<std::string> paths) {
  SourceControlRuns runs;
  const auto roots = TRY(git_roots(state, runs));
  const auto resolved = TRY(resolve_workspace_paths(roots, paths));
  const PathRepository repo = TRY(repository_of(state, runs, resolved));
  // `-A` also stages deletions, which is why the paths may name files that no longer exist.
  TRY(git::git_output(repo.top, with_pathspecs({"add", "-A"}, repo.pathspecs)));
  return {};
}

Result<void> git_unstage(AppState& state, std::vector<std::string> paths) {
  SourceControlRuns runs;
  const auto roots = TRY(git_roots(state, runs));
  const auto resolved = TRY(resolve_workspace_paths(roots, paths));
  const PathRepository repo = TRY(repository_of(state, runs, resolved));
  const bool has_head = TRY(head_exists(repo.top));
  // `restore --staged` copies entries from HEAD back into the index, so it needs a commit. Before
  // the first commit, `rm --cached` drops the entries from the index instead and leaves the files
  // on disk; `-r` lets it take folders.
  const std::vector<std::string> args =
      has_head ? std::vector<std::string>{"restore", "--staged"} : std::vector<std::string>{"rm", "--cached", "-r", "--quiet"};
  TRY(git::git_output(repo.top, with_pathspecs(args, repo.pathspecs)));
  return {};
}

// Moves entries to the trash one at a time. An error stops the loop, and entries moved before it
// stay in the trash.
Result<void> discard_untracked(const std::vector<std::string>& roots, const std::vector<std::string>& untracked) {
  for (const auto& path : untracked) {
    // Unlike `resolve_workspace_paths`, this passes a not-found error on, since there is nothing
    // to move.
    const std::string resolved = TRY(workspace::resolve_entry_in_workspace(roots, path));
    // Compared with every root, because one root can lie inside another and would otherwise pass
    // as an ordinary entry.
    for (const auto& root : roots) {
      if (resolved == root) {
        return std::unexpected(AppError::invalid_input("cannot discard a workspace root"));
      }
    }
    TRY(workspace::move_to_trash(resolved));
  }
  return {};
}

Result<void> git_discard(AppState& state, std::vector<std::string> tracked, std::vector<std::string> untracked) {
  SourceControlRuns runs;
  const auto roots = TRY(git_roots(state, runs));
  const std::string detail = fmt::format("{} tracked, {} untracked", tracked.size(), untracked.size());
  // An empty list would make `resolve_workspace_paths` fail, yet discarding only untracked files
  // is a valid request.
  if (!tracked.empty()) {
    const auto resolved = TRY(resolve_workspace_paths(roots, tracked));
    const PathRepository repo = TRY(repository_of(state, runs, resolved));
    // Without a source, `restore --worktree` takes the content from the index, so staged changes
    // survive. If it fails, no untracked file has been moved yet.
    TRY(git::git_output(repo.top, with_pathspecs({"restore", "--worktree"}, repo.pathspecs)));
  }
  TRY(discard_untracked(roots, untracked));
  record_git_audit(state, "git.discard", std::nullopt, detail);
  return {};
}

Result<Json> git_diff_text(AppState& state, bool staged) {
  SourceControlRuns runs;
  const auto roots = TRY(git_roots(state, runs));
  // Only the first root's repository is compared, even when the workspace has several roots.
  const std::string top = TRY(runs.toplevel(state, roots.front()));
  // Neither an external diff program nor a text conversion filter named by the repository is run.
  std::vector<std::string> args = {"diff", "--no-color", "--no-ext-diff", "--no-textconv"};
  // With the flag the index is compared with HEAD; without it, the working tree with the index.
  if (staged) args.push_back("--staged");
  const git::GitRun run = TRY(git::run_git(top, args));
  // `run_git` leaves the exit status to the caller, so git's own error text, trimmed, becomes the
  // message.
  if (!run.status.success()) {
    const std::string err = base::lossy_utf8(run.stderr_bytes);
    return std::unexpected(AppError::git(std::string(git::detail::trim_unicode(err))));
  }
  return git::diff_text_json(git::cut_diff_text(base::lossy_utf8(run.stdout_bytes), git::kWorkspaceDiffLimit));
}

Result<std::string> git_commit(AppState& state, std::string repo_root, std::string message, bool amend) {
  SourceControlRuns runs;
  const auto roots = TRY(git_roots(state, runs));
  const std::string detail = first_line(message);
  const std::string folder = TRY(repo_root_for_command(roots, repo_root));
  const bool blank = git::detail::trim_unicode(message).empty();
  // A blank message is accepted only when amending, where `--no-edit` below keeps the old commit's
  // message and stops git from opening an editor.
  if (blank && !amend) return std::unexpected(AppError::invalid_input("commit message is empty"));
  const std::string top = TRY(runs.toplevel(state, folder));
  std::vector<std::string> args = {"commit", "--quiet"};
  if (blank) {
    args.push_back("--no-edit");
  } else {
    args.push_back("-m");
    // Passed on as typed; trimming only served the blank test.
    args.push_back(message);
  }
  if (amend) args.push_back("--amend");
  TRY(git::git_output(top, args, {}, git::kGitCommitTimeLimitSecs));
  // `--quiet` suppresses the commit summary, so the new hash is read in a second run. Its output
  // ends in a line feed, which the trim removes.
  const std::string head = TRY(git::git_output(top, {"rev-parse", "--short", "HEAD"}));
  std::string hash(git::detail::trim_unicode(head));
  record_git_audit(state, "git.commit", hash, detail);
  return hash;
}

Result<void> git_init(AppState& state) {
  SourceControlRuns runs;
  const auto roots = TRY(git_roots(state, runs));
  // Runs in the first root itself rather than through `runs.toplevel`, which requires a repository
  // that may not exist yet.
  TRY(git::git_output(roots.front(), {"init", "--quiet"}));
  record_git_audit(state, "git.init", std::nullopt, std::nullopt);
  return {};
}

Result<Json> git_log(AppState& state, std::optional<std::uint32_t> limit) {
  SourceControlRuns runs;
  const auto roots = TRY(git_roots(state, runs));
  const std::string top = TRY(runs.toplevel(state, roots.front()));
  // `git log` fails in a repository without commits, so that case answers an empty list.
  if (!TRY(head_exists(top))) return Json::array();
  // No limit gives 100, 0 gives 1 and 5000 gives 1000.
  const std::uint32_t count = std::clamp<std::uint32_t>(limit.value_or(kDefaultLogCount), 1, kMaxLogCount);
  const std::string output =
      TRY(git::git_output(top, {"log", fmt::format("-n{}", count), std::string(git::kLogFormat)}));
  Json answer = Json::array();
  for (const auto& entry : git::parse_log_records(output)) answer.push_back(git::log_entry_json(entry));
  return answer;
}

Result<Json> git_show(AppState& state, std::string path, std::string rev) {
  SourceControlRuns runs;
  const auto roots = TRY(git_roots(state, runs));
  const std::string resolved = TRY(resolve_workspace_paths(roots, {path})).front();
  const std::string top = TRY(runs.toplevel(state, parent_folder(resolved)));
  const std::string relative = TRY(git::repo_relative_paths(top, {resolved})).front();
  // `rev` is joined to the path below, so "HEAD" and "src/a.cpp" become "HEAD:src/a.cpp". A colon
  // in it would move the split, and a leading dash would make it an option. An empty `rev` passes
  // and names the index version.
  if (rev.find(':') != std::string::npos || rev.starts_with('-')) {
    return std::unexpected(AppError::invalid_input("invalid revision: " + rev));
  }
  const git::GitRun run = TRY(git::run_git(top, {"show", rev + ":" + relative}));
  // A file absent from that revision is an ordinary case, so a failed run answers an empty value.
  // Content that cannot be decoded gets the same answer.
  if (!run.status.success()) return Json();
  auto decoded = git::detail::decode_text(run.stdout_bytes);
  return decoded ? Json(std::move(decoded->text)) : Json();
}

Result<Json> git_merge_sides(AppState& state, std::string path) {
  SourceControlRuns runs;
  const auto roots = TRY(git_roots(state, runs));
  const std::string resolved = TRY(resolve_workspace_paths(roots, {path})).front();
  const std::string folder = parent_folder(resolved);
  // Called for its effect: it fails outside a repository and switches programs off when the top is
  // not trusted.
  TRY(runs.toplevel(state, folder));
  // During a conflict git's index holds the common ancestor as stage 1, our side as 2 and theirs
  // as 3. A stage can be missing: a file added on both sides has no base.
  const auto base = TRY(git::git_show_stage(folder, resolved, 1));
  const auto current = TRY(git::git_show_stage(folder, resolved, 2));
  const auto incoming = TRY(git::git_show_stage(folder, resolved, 3));
  Json answer = Json::object();
  answer["base"] = optional_json(base);
  answer["current"] = optional_json(current);
  answer["incoming"] = optional_json(incoming);
  return answer;
}

}  // namespace

void register_git_commands(core::CommandTable& table) {
  using core::bind_command;
  using core::CommandMode;
  table.add(bind_command("git_status", CommandMode::Task, {}, &git_status));
  table.add(bind_command("git_stage", CommandMode::Task, {"paths"}, &git_stage));
  table.add(bind_command("git_unstage", CommandMode::Task, {"paths"}, &git_unstage));
  // The names follow the order of the handler's parameters after `state`. Both lists have the same
  // type, so swapping them would still compile but send tracked files to the trash.
  table.add(bind_command("git_discard", CommandMode::Task, {"tracked", "untracked"}, &git_discard));
  table.add(bind_command("git_diff_text", CommandMode::Task, {"staged"}, &git_diff_text));
  table.add(bind_command("git_commit", CommandMode::Task, {"repoRoot", "message", "amend"}, &git_commit));
  table.add(bind_command("git_init", CommandMode::Task, {}, &git_init));
  table.add(bind_command("git_log", CommandMode::Task, {"limit"}, &git_log));
  table.add(bind_command("git_show", CommandMode::Task, {"path", "rev"}, &git_show));
  table.add(bind_command("git_merge_sides", CommandMode::Task, {"path"}, &git_merge_sides));
}

}  // namespace zolt::commands
