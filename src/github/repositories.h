// The connected account's repositories, most recently pushed first.
#pragma once

#include <optional>

#include "base/json.h"
#include "base/result.h"

namespace zolt::github {

// One repository of GitHub's list as {fullName, description, private, url}; none without a text
// "full_name" or "html_url".
std::optional<Json> github_repo_read(const Json& element);

// The repositories of one answer, in GitHub's order; an answer that is not an array gives none.
Json github_repos_from(const Json& answer);

// Up to 100 repositories of the stored token's account. InvalidInput "GitHub is not connected" without
// a token (nothing is sent), or GitHub's failure text.
Result<Json> github_repos();

}  // namespace zolt::github
