#include "github/pull_push.h"

#include <array>

#include "base/code_points.h"
#include "base/unicode.h"
#include "git/queries.h"
#include "github/hosts.h"

namespace zolt::github {

namespace {

const std::vector<std::string> kUpstreamQuery = {"rev-parse", "--abbrev-ref", "--symbolic-full-name", "@{u}"};

std::string ascii_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> patterns) {
  for (const auto pattern : patterns) {
    if (text.find(pattern) != std::string_view::npos) return true;
  }
  return false;
}

bool is_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Git's report of an HTTP 403 ("The requested URL returned error: 403"), not any "403" in the output,
// which may as well be part of a commit id or a file name.
bool mentions_http_403(std::string_view lower) {
  constexpr std::array<std::string_view, 7> kPhrases = {"error: 403", "http 403",        "http/1.1 403", "http/2 403",
                                                        "status 403", "status code 403", "403 forbidden"};
  for (const auto phrase : kPhrases) {
    for (std::size_t at = lower.find(phrase); at != std::string_view::npos; at = lower.find(phrase, at + 1)) {
      const std::size_t end = at + phrase.size();
      const bool starts_word = at == 0 || !is_alnum(lower[at - 1]);
      const bool ends_word = end == lower.size() || !is_alnum(lower[end]);
      if (starts_word && ends_word) return true;
    }
  }
  return false;
}

// The last line that is not blank, trimmed; empty when there is none.
std::string last_text_line(std::string_view text) {
  std::string_view last;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = base::trim_unicode_white_space(line);
    if (!line.empty()) last = line;
    start = end + 1;
  }
  return std::string(last);
}

// Git's words for a branch that has no upstream to pull from (none configured, an unborn or detached
// head, or a configured one that was never fetched).
bool says_no_upstream(std::string_view error) {
  return contains_any(error, {"no upstream configured", "no such branch", "does not point to a branch",
                              "not stored as a remote-tracking branch"});
}

std::string trimmed(std::string_view text) {
  return std::string(base::trim_unicode_white_space(text));
}

}  // namespace

std::string github_credential_key() {
  return "credential." + github_web_address() + ".helper";
}

std::string github_credential_helper() {
  return "!f() { echo username=x-access-token; echo \"password=$" + std::string(kTokenVariable) + "\"; }; f";
}

Result<git::GitRun> run_git_with_github_token(const std::string& folder, const std::vector<std::string>& args,
                                              const std::optional<std::string>& token) {
  const auto url = TRY(git::git_remote_url(folder));
  const std::string remote = url ? trimmed(*url) : std::string();
  if (token && remote.starts_with(github_web_address() + "/")) {
    const std::string key = github_credential_key();
    // The empty value first clears whatever helpers the user's configuration lists for GitHub.
    std::vector<std::string> full = {"-c", key + "=", "-c", key + "=" + github_credential_helper()};
    full.insert(full.end(), args.begin(), args.end());
    return git::run_git(folder, full, {{std::string(kTokenVariable), *token}}, kPullPushTimeLimitSecs);
  }
  return git::run_git(folder, args, {}, kPullPushTimeLimitSecs);
}

AppError classify_push_error(std::string_view stderr_bytes, std::string_view fallback) {
  const std::string text = base::lossy_utf8(stderr_bytes);
  const std::string lower = ascii_lower(text);
  if (contains_any(lower, {"non-fast-forward", "fetch first", "[rejected]"})) {
    return AppError::git("The remote has commits you do not have. Pull first.");
  }
  if (contains_any(lower, {"authentication failed", "could not read username", "permission denied"}) ||
      mentions_http_403(lower)) {
    return AppError::git("The remote did not accept your sign-in. Connect GitHub, or set up credentials for it.");
  }
  if (contains_any(lower, {"not possible to fast-forward", "diverging", "divergent"})) {
    return AppError::git(
        "Your commits and the remote's have gone apart: this needs a merge or a rebase in a terminal.");
  }
  std::string line = last_text_line(text);
  return AppError::git(line.empty() ? std::string(fallback) : std::move(line));
}

Result<std::string> github_pull(const std::string& folder, const std::optional<std::string>& token) {
  const git::GitRun upstream = TRY(git::run_git(folder, kUpstreamQuery));
  if (!upstream.status.success()) {
    const std::string error = base::lossy_utf8(upstream.stderr_bytes);
    if (says_no_upstream(error))
      return std::unexpected(AppError::git("this branch has no upstream yet: push it first"));
    return std::unexpected(git::git_output_of(upstream).error());
  }
  const git::GitRun run = TRY(run_git_with_github_token(folder, {"pull", "--ff-only"}, token));
  if (!run.status.success()) return std::unexpected(classify_push_error(run.stderr_bytes, "the pull failed"));
  return std::string("Pulled");
}

Result<std::string> github_push(const std::string& folder, const std::optional<std::string>& token) {
  const auto remote = TRY(git::git_upstream(folder));
  if (!remote) return std::unexpected(AppError::git("this repository has no remote to push to yet"));
  const std::string branch = trimmed(TRY(git::git_output(folder, {"rev-parse", "--abbrev-ref", "HEAD"})));
  if (branch == "HEAD") return std::unexpected(AppError::git("not on a branch: check one out to push it"));
  std::vector<std::string> args = {"push"};
  if (!git::git_output(folder, kUpstreamQuery)) args = {"push", "--set-upstream", *remote, branch};
  const git::GitRun run = TRY(run_git_with_github_token(folder, args, token));
  if (!run.status.success()) return std::unexpected(classify_push_error(run.stderr_bytes, "the push failed"));
  return "Pushed " + branch + " to " + *remote;
}

}  // namespace zolt::github
