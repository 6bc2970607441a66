/*
 * Turns a client id and the stored token into one connection state, and that state into JSON. The
 * client id only decides `configured`; the request to GitHub depends on the token alone and blocks
 * until it is answered or fails.
 */
#include "github/connection.h"

#include <cstdlib>

#include "base/code_points.h"
#include "github/rest_client.h"
#include "github/token.h"

namespace zolt::github {

Json github_connection_json(const GithubConnection& connection) {
  Json json = Json::object();
  json["configured"] = connection.configured;
  json["connected"] = connection.connected;
  json["login"] = optional_json(connection.login);
  json["problem"] = optional_json(connection.problem);
  return json;
}

std::string client_id_from_document(std::string_view document) {
  const Json parsed = Json::parse(document, nullptr, false);
  if (!parsed.is_object()) return {};
  const auto found = parsed.find("githubClientId");
  if (found == parsed.end() || !found->is_string()) return {};
  return found->get<std::string>();
}

std::string github_client_id(std::string_view document) {
  // A variable that is set but empty still wins over the document, so `configured` then comes out
  // false.
  if (const char* value = std::getenv("ZOLT_GITHUB_CLIENT_ID")) return value;
  return client_id_from_document(document);
}

bool client_id_configured(std::string_view client_id) {
  return !base::trim_unicode_white_space(client_id).empty();
}

GithubConnection github_connection_state(std::string_view client_id) {
  GithubConnection connection;
  connection.configured = client_id_configured(client_id);
  const auto token = read_github_token();
  if (!token) return connection;
  // Having a token is what counts as connected: when "/user" fails, `connected` stays true beside
  // `problem`, and an answer without a text login leaves both `login` and `problem` unset.
  connection.connected = true;
  const GithubReply user = github_get("/user", *token);
  if (!user) {
    connection.problem = user.error();
  } else if (user->is_object() && user->contains("login") && (*user)["login"].is_string()) {
    connection.login = (*user)["login"].get<std::string>();
  }
  return connection;
}

}  // namespace zolt::github
