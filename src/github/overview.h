// The overview of the open project's GitHub repository: its open pull requests, open issues and
// latest workflow runs.
#pragma once

#include <optional>
#include <string>

#include "base/json.h"
#include "base/result.h"

namespace zolt::github {

// One pull request or issue as {number, title, url, author, draft}; none without a non-negative
// integer "number", a text "title" and a text "html_url".
std::optional<Json> pull_summary_read(const Json& element);

// One workflow run as {name, branch, state, url}; none without the texts "name" and "html_url".
std::optional<Json> check_run_read(const Json& element);

// The overview of the repository in `folder`: null when its remote is not on GitHub (or it has none),
// InvalidInput "GitHub is not connected" without a token, or GitHub's failure of the pull requests.
Result<Json> github_overview_of(const std::string& folder);

}  // namespace zolt::github
