// Where GitHub lives: its web site (device flow, repository pages, git remotes) and its REST API.
// Both can be pointed elsewhere through the environment, for a test server or a GitHub Enterprise
// installation: ZOLT_GITHUB_URL and ZOLT_GITHUB_API_URL.
#pragma once

#include <string>

namespace zolt::github {

// "https://github.com" unless ZOLT_GITHUB_URL names another http(s) address; never a trailing slash.
std::string github_web_address();

// The web address without its scheme: "github.com" (with ":port" when one is named).
std::string github_web_host();

// "https://api.github.com" unless ZOLT_GITHUB_API_URL names another http(s) address; never a trailing slash.
std::string github_api_address();

}  // namespace zolt::github
