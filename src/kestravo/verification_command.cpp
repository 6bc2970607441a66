/*
 * Chooses the folder for a verification command and runs the command there. The folder choice is
 * textual first and then checked on disk, and each doubt falls back to the worktree's top. During
 * the run the child's process id is kept in the caller's table under `key`.
 */
#include "kestravo/verification_command.h"

#include <sys/stat.h>

#include "base/real_path.h"
#include "base/time.h"
#include "composer/verification.h"

namespace zolt::kestravo {

namespace {

// "\" as "/", no trailing "/".
std::string normalised(std::string path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  while (!path.empty() && path.back() == '/') path.pop_back();
  // A path of "/" alone becomes empty here, which is why an empty root is let through below.
  return path;
}

// `stat` follows links, so a link to a directory passes; where it leads is checked afterwards on
// the resolved paths.
bool verification_is_directory(const std::string& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Whether `inner` is `outer` or lies beneath it (both canonical).
bool beneath(const std::string& inner, const std::string& outer) {
  if (inner == outer) return true;
  // "/" already ends in the slash that the general test looks for after `outer`.
  if (outer == "/") return inner.starts_with("/");
  // For the outer path "/w", "/w/a" has a slash at index 2 and passes, while "/wx" does not.
  return inner.size() > outer.size() && inner.starts_with(outer) && inner[outer.size()] == '/';
}

}  // namespace

std::string verification_folder(const std::string& worktree_path, const KestravoMission& mission) {
  const std::string folder = normalised(mission.folder);
  const std::string root = normalised(mission.repoRoot);
  if (!folder.starts_with(root)) return worktree_path;
  // Example: folder "/repo/app" and root "/repo" give 5, the loop moves on to 6, and "app" is
  // appended to the worktree path.
  std::size_t at = root.size();
  while (at < folder.size() && folder[at] == '/') ++at;
  if (at >= folder.size()) return worktree_path;
  // A folder that merely shares the root's first characters ("/repo-other" for "/repo") is no
  // subfolder: only a slash may follow the root.
  if (at == root.size() && !root.empty()) return worktree_path;
  const std::string candidate = worktree_path + "/" + folder.substr(at);
  if (!verification_is_directory(candidate)) return worktree_path;
  const auto real_candidate = base::real_path(candidate);
  const auto real_worktree = base::real_path(worktree_path);
  if (!real_candidate || !real_worktree || !beneath(*real_candidate, *real_worktree)) return worktree_path;
  // The resolved path is returned, so the command gets the very path that was compared.
  return *real_candidate;
}

Verification verification_not_run(const std::string& text) {
  // The defaults already say failed: `passed` is false and there is no exit code.
  Verification result;
  result.startedMs = static_cast<std::uint64_t>(base::now_ms_clamped());
  result.output = text;
  return result;
}

Verification run_verification_command(const std::string& command, const std::string& folder, std::uint64_t limit_secs,
                                      const std::string& key, VerificationProcesses& processes,
                                      std::int64_t pipe_grace_ms) {
  composer::ShellRunOptions options;
  options.pipe_grace_ms = pipe_grace_ms;
  // Both callbacks hold references to `processes` and `key`, so they must not be called after this
  // function returns.
  options.on_started = [&](pid_t pid) { processes.insert(key, pid); };
  options.on_ending = [&] { processes.remove(key); };
  const composer::Verification ran = composer::run_shell_command(command, folder, limit_secs, options);
  // Whatever path the run took, no entry outlives it.
  processes.remove(key);
  Verification result;
  result.startedMs = ran.startedMs;
  result.durationMs = ran.durationMs;
  result.exitCode = ran.exitCode;
  result.timedOut = ran.timedOut;
  result.passed = ran.passed;
  result.output = ran.output;
  return result;
}

}  // namespace zolt::kestravo
