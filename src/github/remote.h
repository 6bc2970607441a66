// The GitHub repository a git remote URL points at.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zolt::github {

struct GithubRepoName {
  std::string owner;
  std::string repo;

  bool operator==(const GithubRepoName&) const = default;
};

// Owner and name from an https, http, scp-like ("git@host:owner/repo.git") or ssh remote on
// `web_host`, or from an https URL with a user name before the host; none for anything else.
std::optional<GithubRepoName> parse_github_remote(std::string_view url, std::string_view web_host);

}  // namespace zolt::github
