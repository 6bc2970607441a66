// The GitHub access token in the credential store, under the name "github-token".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace zolt::github {

inline constexpr std::string_view kGithubTokenName = "github-token";

// The stored token; none when the store cannot be read, holds no entry or holds an empty value.
std::optional<std::string> read_github_token();

// Stores the token, replacing an earlier one.
Result<void> store_github_token(std::string_view token);

// Removes the token; a failure is dropped.
void forget_github_token();

}  // namespace zolt::github
