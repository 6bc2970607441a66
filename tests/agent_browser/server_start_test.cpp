/*
 * Runs the real server on the loopback address and follows one token through its life. The token
 * is accepted once registered, and refused after it is unregistered. Requests are written as raw
 * HTTP, so status lines and the bearer check are seen as a client sees them.
 */
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "agent_browser/call_entry.h"
#include "agent_browser/registration.h"
#include "support/command_harness.h"
#include "support/loopback_client.h"

namespace zolt::agent_browser {
namespace {

namespace fs = std::filesystem;

// The start during set-up: the server listens on the recorded port, knows the registered agents, and
// earlier runs' old configuration files are gone.
TEST(ServerStartTest, ListensOnTheRecordedPortForRegisteredAgentsAndClearsOldFiles) {
  test::CommandHarness harness;
  const std::string folder = harness.data.path() + "/mcp";
  fs::create_directories(folder);
  const std::string stale = folder + "/zoltmirva-browser-1.json";
  std::ofstream(stale) << "{}";
  // 300,000 seconds is almost three and a half days, past the two days after which a file of
  // another port is removed.
  const timespec old_times[2] = {{std::time(nullptr) - 300'000, 0}, {std::time(nullptr) - 300'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, stale.c_str(), old_times, 0), 0);

  // The old file must exist before this call, because the clearing happens during the start.
  start_agent_browser_server(harness.state);
  const auto port = harness.state->agent_browser->port.get();
  ASSERT_TRUE(port);
  EXPECT_FALSE(fs::exists(stale));

  const auto registration = agent_browser_register(*harness.state, "codex", "Codex", false);
  ASSERT_TRUE(registration);
  const auto post = [&](const std::string& token) {
    const std::string body = R"({"id":1,"method":"tools/call","params":{"name":"browser_snapshot"}})";
    // The body goes in as an argument, not as part of the format string, so its braces are not
    // taken for placeholders. Content-Length is its size in bytes.
    const std::string answer = test::loopback_round_trip(
        *port, fmt::format("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nAuthorization: Bearer {}\r\nContent-Length: "
                           "{}\r\n\r\n{}",
                           *port, token, body.size(), body));
    return answer;
  };
  const std::string answer = post(registration->token);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK")) << answer;
  // The call reached the call entry: it answers with the tool's result, never a JSON-RPC error.
  EXPECT_NE(answer.find(R"("result":{"content":[{"text":)"), std::string::npos) << answer;
  // This token has the right form, 32 hexadecimal digits, but was never registered.
  EXPECT_TRUE(post("0123456789abcdef0123456789abcdef").starts_with("HTTP/1.1 401 Unauthorized"));

  agent_browser_unregister(*harness.state->agent_browser, registration->token);
  // The same token that got 200 above is now refused, so the registry is consulted on each
  // request.
  EXPECT_TRUE(post(registration->token).starts_with("HTTP/1.1 401 Unauthorized"));
}

}  // namespace
}  // namespace zolt::agent_browser
