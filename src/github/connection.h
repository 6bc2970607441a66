// The state of the GitHub connection as the interface sees it, and the client id of the OAuth
// application it is made with.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace zolt::github {

struct GithubConnection {
  bool configured = false;
  bool connected = false;
  std::optional<std::string> login;
  std::optional<std::string> problem;
};

Json github_connection_json(const GithubConnection& connection);

// The value of "githubClientId" in a settings document; empty when the document does not read as a
// JSON object or the value is not a text.
std::string client_id_from_document(std::string_view document);

// ZOLT_GITHUB_CLIENT_ID when it is set (a build without its own OAuth application, or a test), else
// the document's value.
std::string github_client_id(std::string_view document);

// Connecting is set up when the client id holds a character that is not white space.
bool client_id_configured(std::string_view client_id);

// Reads the stored token and, when there is one, asks GitHub whose it is. Never fails: a store that
// cannot be read counts as no connection, and GitHub's failure becomes `problem`.
GithubConnection github_connection_state(std::string_view client_id);

}  // namespace zolt::github
