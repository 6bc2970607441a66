// The loopback stand-in for GitHub (tests/fixtures/github/fake_github.mjs) run for one test, and the
// environment that points the program at it and keeps credentials in a fresh folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/json.h"
#include "base/process.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace zolt::github::test {

inline constexpr const char* kFakeToken = "gho_fake_token_0123456789";

class FakeGithub {
 public:
  FakeGithub();
  ~FakeGithub();
  FakeGithub(const FakeGithub&) = delete;
  FakeGithub& operator=(const FakeGithub&) = delete;

  std::uint16_t port() const { return m_port; }
  // "http://127.0.0.1:<port>".
  std::string address() const;
  // Merges routes and queues over the defaults (see the fixture's head comment).
  void script(const Json& script);
  // Every request so far, oldest first: {method, path, headers, body, atMs}.
  Json requests() const;
  // The requests whose "METHOD path" begins with `prefix`.
  Json requests_to(const std::string& prefix) const;

 private:
  std::optional<base::Process> m_process;
  std::uint16_t m_port = 0;
};

// Points the web site and the API at the fake server, gives the program a client id, and keeps the
// credential store in a fresh folder (the file back end).
class GithubTestEnv {
 public:
  explicit GithubTestEnv(const FakeGithub& server);

  zolt::test::TempDir config;
  zolt::test::ScopedEnv env;
};

// The stored GitHub token, or none.
std::optional<std::string> stored_token();

}  // namespace zolt::github::test
