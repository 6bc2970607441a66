// Pull and push of the current branch, with the stored GitHub token handed to git for remotes on
// GitHub's web address through a one-off credential helper, and git's refusals read into plain words.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "git/runner.h"

namespace zolt::github {

// A pull or push may wait on the network and the remote for this long.
inline constexpr std::int64_t kPullPushTimeLimitSecs = 600;

// The environment variable through which the token reaches git's credential helper.
inline constexpr std::string_view kTokenVariable = "ZOLT_GITHUB_TOKEN";

// "credential.https://github.com.helper": git's per-URL credential setting for GitHub.
std::string github_credential_key();

// The helper git runs through the shell; it reads the token from the child's environment, so the
// token is never part of an argument.
std::string github_credential_helper();

// Runs git with `args` and the 600-second limit; for a token and a default remote on GitHub's web
// address, with the two "-c" credential pairs first and the token in the child's environment only.
Result<git::GitRun> run_git_with_github_token(const std::string& folder, const std::vector<std::string>& args,
                                              const std::optional<std::string>& token);

// The Git error of a failed pull or push, read from git's error output; `fallback` when it says nothing.
AppError classify_push_error(std::string_view stderr_bytes, std::string_view fallback);

// `git pull --ff-only` of the current branch; answers "Pulled".
Result<std::string> github_pull(const std::string& folder, const std::optional<std::string>& token);

// `git push` of the current branch (setting its upstream when it has none); answers
// "Pushed <branch> to <remote>".
Result<std::string> github_push(const std::string& folder, const std::optional<std::string>& token);

}  // namespace zolt::github
