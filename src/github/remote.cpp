#include "github/remote.h"

#include <array>

#include "base/code_points.h"

namespace zolt::github {

namespace {

bool is_name(std::string_view part) {
  if (part.empty()) return false;
  for (const char c : part) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// The URL after its recognised prefix, or none.
std::optional<std::string_view> strip_prefix(std::string_view url, std::string_view host) {
  const std::string h(host);
  const std::array<std::string, 4> prefixes = {"https://" + h + "/", "http://" + h + "/", "git@" + h + ":",
                                               "ssh://git@" + h + "/"};
  for (const auto& prefix : prefixes) {
    if (url.starts_with(prefix)) return url.substr(prefix.size());
  }
  // "https://user:token@host/..." : a user name (or token) before the host.
  if (url.starts_with("https://")) {
    const std::size_t at = url.find('@', 8);
    if (at != std::string_view::npos) {
      const std::string_view after = url.substr(at + 1);
      if (after.starts_with(h + "/")) return after.substr(h.size() + 1);
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<GithubRepoName> parse_github_remote(std::string_view url, std::string_view web_host) {
  auto rest = strip_prefix(base::trim_unicode_white_space(url), web_host);
  if (!rest) return std::nullopt;
  std::string_view path = *rest;
  while (path.ends_with('/')) path.remove_suffix(1);
  if (path.size() >= 4 && path.ends_with(".git")) path.remove_suffix(4);
  const std::size_t slash = path.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view owner = path.substr(0, slash);
  const std::string_view repo = path.substr(slash + 1);
  if (!is_name(owner) || !is_name(repo)) return std::nullopt;
  return GithubRepoName{std::string(owner), std::string(repo)};
}

}  // namespace zolt::github
