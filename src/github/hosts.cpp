/*
 * Reads GitHub's two addresses from the environment anew at each call and falls back to the public
 * ones when a value is unusable. An address from address_from has "://" with at least one
 * character after it.
 */
#include "github/hosts.h"

#include <cstdlib>
#include <string_view>

namespace zolt::github {

namespace {

// The variable's value when it is a plain http(s) address, trimmed of trailing slashes; else `fallback`.
std::string address_from(const char* variable, std::string_view fallback) {
  const char* value = std::getenv(variable);
  if (!value) return std::string(fallback);
  std::string address = value;
  while (!address.empty() && address.back() == '/') address.pop_back();
  const bool web = address.starts_with("https://") || address.starts_with("http://");
  const std::size_t scheme_end = address.find("://");
  const bool has_host = scheme_end != std::string::npos && address.size() > scheme_end + 3;
  if (!web || !has_host || address.find_first_of(" \t\r\n\"") != std::string::npos) return std::string(fallback);
  return address;
}

}  // namespace

std::string github_web_address() {
  return address_from("ZOLT_GITHUB_URL", "https://github.com");
}

std::string github_web_host() {
  const std::string address = github_web_address();
  return address.substr(address.find("://") + 3);
}

std::string github_api_address() {
  return address_from("ZOLT_GITHUB_API_URL", "https://api.github.com");
}

}  // namespace zolt::github
