// The two ways the program talks to GitHub: an authorised GET on the REST API and a form POST on the
// web site (the device flow). Every outcome becomes a JSON value or one short failure text in
// GitHub's name, which commands pass on to the interface unchanged.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"

namespace zolt::github {

// GitHub's answer, or the failure text.
using GithubReply = std::expected<Json, std::string>;

using FormFields = std::vector<std::pair<std::string, std::string>>;

// The overall limit of one exchange; tests shorten it.
inline constexpr std::chrono::milliseconds kGithubRequestLimit{20000};

inline constexpr std::string_view kGithubUnreachable = "GitHub cannot be reached";
inline constexpr std::string_view kGithubRefused = "GitHub no longer accepts this connection. Connect again.";

// GET of `path` (beginning with "/", may carry a query) on the API with the token as Bearer.
GithubReply github_get(std::string_view path, std::string_view token,
                       std::chrono::milliseconds limit = kGithubRequestLimit);

// POST of the fields, form-encoded in order, to `path` on the web site.
GithubReply github_post_form(std::string_view path, const FormFields& fields,
                             std::chrono::milliseconds limit = kGithubRequestLimit);

// "a=1&b=x%20y": each name and value percent-encoded as application/x-www-form-urlencoded.
std::string form_encode(const FormFields& fields);

// The first `count` characters of `text` (invalid UTF-8 replaced first).
std::string first_characters(std::string_view text, std::size_t count);

}  // namespace zolt::github
