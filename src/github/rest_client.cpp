#include "github/rest_client.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/unicode.h"
#include "github/detail/http_exchange.h"
#include "github/hosts.h"

namespace zolt::github {

namespace {

constexpr std::string_view kUserAgent = "ZOLTMIRVA";
// An error body larger than this is not worth quoting.
constexpr std::size_t kExcerptSourceLimit = 10u << 20;
constexpr std::size_t kExcerptCharacters = 160;

// The answer of a status below 400: its body as one JSON value.
GithubReply read_json_body(const detail::HttpOutcome& outcome) {
  if (!outcome.failure.empty()) {
    if (outcome.body_too_large) return std::unexpected(std::string("Failed to read JSON: the answer is too large"));
    return std::unexpected(outcome.failure);
  }
  try {
    return Json::parse(outcome.body);
  } catch (const Json::exception& error) {
    return std::unexpected(fmt::format("Failed to read JSON: {}", error.what()));
  }
}

}  // namespace

std::string form_encode(const FormFields& fields) {
  const auto encode = [](std::string_view text) {
    std::string out;
    for (const unsigned char c : text) {
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
          c == '_' || c == '*') {
        out += static_cast<char>(c);
      } else if (c == ' ') {
        out += '+';
      } else {
        out += fmt::format("%{:02X}", c);
      }
    }
    return out;
  };
  std::string body;
  for (const auto& [name, value] : fields) {
    if (!body.empty()) body += '&';
    body += encode(name) + "=" + encode(value);
  }
  return body;
}

std::string first_characters(std::string_view text, std::size_t count) {
  const std::string clean = base::lossy_utf8(text);
  std::size_t taken = 0;
  std::size_t end = 0;
  while (end < clean.size() && taken < count) {
    end += std::max<std::size_t>(1, base::utf8_sequence_length(clean, end));
    ++taken;
  }
  return clean.substr(0, end);
}

GithubReply github_get(std::string_view path, std::string_view token, std::chrono::milliseconds limit) {
  detail::HttpExchange exchange;
  exchange.method = "GET";
  exchange.url = github_api_address() + std::string(path);
  exchange.headers = {{"authorization", "Bearer " + std::string(token), true},
                      {"accept", "application/vnd.github+json"},
                      {"user-agent", std::string(kUserAgent)},
                      {"x-github-api-version", "2022-11-28"}};
  exchange.limit = limit;
  const detail::HttpOutcome outcome = detail::perform_exchange(exchange);
  if (outcome.status == 0) return std::unexpected(std::string(kGithubUnreachable));
  if (outcome.status == 401) return std::unexpected(std::string(kGithubRefused));
  if (outcome.status >= 400) return std::unexpected(fmt::format("GitHub answered {}", outcome.status));
  return read_json_body(outcome);
}

GithubReply github_post_form(std::string_view path, const FormFields& fields, std::chrono::milliseconds limit) {
  detail::HttpExchange exchange;
  exchange.method = "POST";
  exchange.url = github_web_address() + std::string(path);
  exchange.headers = {{"accept", "application/json"},
                      {"user-agent", std::string(kUserAgent)},
                      {"content-type", "application/x-www-form-urlencoded"}};
  exchange.body = form_encode(fields);
  exchange.limit = limit;
  const detail::HttpOutcome outcome = detail::perform_exchange(exchange);
  if (outcome.status == 0) return std::unexpected(std::string(kGithubUnreachable));
  if (outcome.status >= 400) {
    const bool readable = outcome.failure.empty() && outcome.body.size() <= kExcerptSourceLimit;
    const std::string excerpt = readable ? first_characters(outcome.body, kExcerptCharacters) : std::string();
    return std::unexpected(fmt::format("GitHub answered {}: {}", outcome.status, excerpt));
  }
  return read_json_body(outcome);
}

}  // namespace zolt::github
