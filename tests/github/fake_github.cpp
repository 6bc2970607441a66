/*
 * Runs a Node script as a child process that serves HTTP on the loopback address, and lets a test
 * steer it and read back what it was asked. The constructor learns the port from the child's first
 * output line, and the later calls depend on that port: script() posts routes to it, requests()
 * fetches the log and requests_to() filters that log. GithubTestEnv then points the program's
 * environment variables at the same address, so the server has to be up before it is built.
 */
#include "fake_github.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include "github/token.h"
#include "store/secrets.h"
#include "support/git_repo.h"
#include "support/loopback_client.h"

namespace zolt::github::test {

namespace {

// One line from the fixture's standard output, waiting at most ten seconds.
std::string read_line(int fd) {
  std::string line;
  char c = 0;
  while (line.size() < 200) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) break;
    if (::read(fd, &c, 1) != 1 || c == '\n') break;
    line += c;
  }
  return line;
}

// The body of an HTTP answer that the fixture closed after sending.
std::string answer_body(const std::string& answer) {
  const std::size_t head_end = answer.find("\r\n\r\n");
  return head_end == std::string::npos ? std::string() : answer.substr(head_end + 4);
}

}  // namespace

FakeGithub::FakeGithub() {
  base::SpawnOptions options;
  options.argv = {"node", std::string(ZOLT_SOURCE_DIR) + "/tests/fixtures/github/fake_github.mjs"};
  options.stdin_mode = base::Stdio::Pipe;
  options.stdout_mode = base::Stdio::Pipe;
  options.stderr_mode = base::Stdio::Inherit;
  auto started = base::Process::spawn(options);
  EXPECT_TRUE(started.has_value()) << "node could not be started";
  // Without a child, m_process stays empty and m_port stays 0, so the destructor has nothing to
  // stop.
  if (!started) return;
  m_process.emplace(std::move(*started));
  const std::string line = read_line(m_process->stdout_pipe().get());
  EXPECT_TRUE(line.starts_with("PORT ")) << "the fake server said: " << line;
  if (line.starts_with("PORT ")) m_port = static_cast<std::uint16_t>(std::stoi(line.substr(5)));
}

FakeGithub::~FakeGithub() {
  if (!m_process) return;
  // Closing the child's input comes first and gives it the chance to end by itself; the process
  // group is killed only when the wait runs out.
  m_process->stdin_pipe().reset();
  if (!m_process->wait_for(5000)) m_process->kill_group(SIGKILL);
}

std::string FakeGithub::address() const {
  return "http://127.0.0.1:" + std::to_string(m_port);
}

void FakeGithub::script(const Json& script) {
  const std::string body = script.dump();
  const std::string request = "POST /_script HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body;
  const std::string answer = zolt::test::loopback_round_trip(m_port, request);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
}

Json FakeGithub::requests() const {
  const std::string answer = zolt::test::loopback_round_trip(
      m_port, "GET /_requests HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  // With exceptions turned off, a broken answer parses to a discarded value, which fails the check
  // below and yields an empty array instead of throwing.
  const Json parsed = Json::parse(answer_body(answer), nullptr, false);
  EXPECT_TRUE(parsed.is_array()) << answer;
  return parsed.is_array() ? parsed : Json::array();
}

Json FakeGithub::requests_to(const std::string& prefix) const {
  Json matching = Json::array();
  for (const auto& request : requests()) {
    // The key reads like "POST /login/oauth/access_token", so a prefix also matches the same path
    // with a query behind it.
    const std::string key = request["method"].get<std::string>() + " " + request["path"].get<std::string>();
    if (key.starts_with(prefix)) matching.push_back(request);
  }
  return matching;
}

GithubTestEnv::GithubTestEnv(const FakeGithub& server) {
  zolt::test::use_clean_git_environment();
  env.set("ZOLT_GITHUB_URL", server.address())
      .set("ZOLT_GITHUB_API_URL", server.address())
      .set("ZOLT_GITHUB_CLIENT_ID", "Iv1.testclient")
      .set("XDG_CONFIG_HOME", config.path())
      .unset("ZOLT_CREDENTIAL_PREFIX");
  store::set_secret_backend(store::SecretBackend::File);
}

std::optional<std::string> stored_token() {
  return read_github_token();
}

}  // namespace zolt::github::test
