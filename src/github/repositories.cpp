#include "github/repositories.h"

#include "github/rest_client.h"
#include "github/token.h"

namespace zolt::github {

std::optional<Json> github_repo_read(const Json& element) {
  if (!element.is_object()) return std::nullopt;
  const auto name = element.find("full_name");
  const auto url = element.find("html_url");
  if (name == element.end() || !name->is_string() || url == element.end() || !url->is_string()) return std::nullopt;
  const auto description = element.find("description");
  const auto is_private = element.find("private");
  Json repo = Json::object();
  repo["fullName"] = *name;
  repo["description"] = description != element.end() && description->is_string() ? *description : Json();
  repo["private"] = is_private != element.end() && is_private->is_boolean() && is_private->get<bool>();
  repo["url"] = *url;
  return repo;
}

Json github_repos_from(const Json& answer) {
  Json repos = Json::array();
  if (!answer.is_array()) return repos;
  for (const auto& element : answer) {
    if (auto repo = github_repo_read(element)) repos.push_back(std::move(*repo));
  }
  return repos;
}

Result<Json> github_repos() {
  const auto token = read_github_token();
  if (!token) return std::unexpected(AppError::invalid_input("GitHub is not connected"));
  const GithubReply reply =
      github_get("/user/repos?per_page=100&sort=pushed&affiliation=owner,collaborator,organization_member", *token);
  if (!reply) return std::unexpected(AppError::invalid_input(reply.error()));
  return github_repos_from(*reply);
}

}  // namespace zolt::github
