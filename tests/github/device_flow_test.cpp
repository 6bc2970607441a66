/*
 * Checks the GitHub device-code sign-in end to end against a fake local server, plus the pure
 * helpers that classify token replies and stretch the poll interval. A test scripts the server's
 * answers, calls start, which leaves a pending flow behind, and then calls wait, which takes that
 * flow and polls for a token. The pending flow lives outside the fixture and is reached through
 * take_pending_device_flow, so a start must come before each wait and leftovers must be drained.
 * The cancelled flag links the two calls: a successful start clears it, and setting it afterwards
 * ends the wait.
 */
#include "github/device_flow.h"

#include <gtest/gtest.h>

#include <thread>

#include "fake_github.h"

namespace zolt::github {
namespace {

using test::FakeGithub;
using test::GithubTestEnv;
using test::kFakeToken;

// Serves both as the key for scripted replies and as the filter for recorded requests, so the two
// must stay the same text.
constexpr const char* kTokenPath = "POST /login/oauth/access_token";

// A wait whose "second" lasts 20 ms, so that intervals and expiry play out quickly.
const WaitTiming kFast{std::chrono::milliseconds(20), std::chrono::milliseconds(5), std::chrono::milliseconds(10000)};

class DeviceFlowTest : public ::testing::Test {
 protected:
  // The pending flow outlives a fixture, so one left by an earlier test is dropped here. Without
  // this, WaitWithoutAStartedFlow could find a stranger's flow.
  DeviceFlowTest() { take_pending_device_flow(); }

  // On failure this records a test failure and returns an empty DeviceCode, so the caller carries
  // on instead of aborting. The error text is read only when the expectation fails.
  DeviceCode start() {
    auto code =
        github_connect_start("Iv1.testclient", cancelled, [this](const std::string& url) { opened.push_back(url); });
    EXPECT_TRUE(code.has_value()) << code.error();
    return code.value_or(DeviceCode{});
  }
  void script_token_replies(Json replies) { server.script({{"queues", {{kTokenPath, std::move(replies)}}}}); }
  void script_device_code(Json answer) {
    server.script({{"routes", {{"POST /login/device/code", {{"json", std::move(answer)}}}}}});
  }
  std::expected<GithubConnection, std::string> wait() {
    return github_connect_wait("Iv1.testclient", cancelled, kFast);
  }

  FakeGithub server;
  // Must be declared after server, because it is built from it and has to be destroyed before it.
  GithubTestEnv env{server};
  // Atomic because the cancelling tests set it from a second thread while wait runs on the main
  // one.
  std::atomic<bool> cancelled{false};
  // Collects the addresses that start hands to its opener, so that tests can count pages without a
  // browser.
  std::vector<std::string> opened;
};

TEST(TokenReply, ClassifiesEachAnswer) {
  struct Case {
    Json answer;
    TokenReplyKind kind;
    std::uint64_t interval;
    std::string text;
  };
  // An empty access_token does not count as a token, so the error beside it decides. A slow_down
  // with a missing or negative interval falls back to 10, while 12 is kept. A description is
  // preferred to the bare error code, and an error that is not a string counts as no answer.
  const std::vector<Case> cases = {
      {{{"access_token", "t0k"}}, TokenReplyKind::Token, 0, "t0k"},
      {{{"access_token", ""}, {"error", "authorization_pending"}}, TokenReplyKind::Pending, 0, ""},
      {{{"error", "slow_down"}, {"interval", 12}}, TokenReplyKind::SlowDown, 12, ""},
      {{{"error", "slow_down"}}, TokenReplyKind::SlowDown, 10, ""},
      {{{"error", "slow_down"}, {"interval", -3}}, TokenReplyKind::SlowDown, 10, ""},
      {{{"error", "access_denied"}}, TokenReplyKind::Denied, 0, ""},
      {{{"error", "expired_token"}}, TokenReplyKind::Expired, 0, ""},
      {{{"error", "incorrect_client_credentials"}}, TokenReplyKind::Failed, 0, "incorrect_client_credentials"},
      {{{"error", "unsupported_grant_type"}, {"error_description", "Use the device grant."}},
       TokenReplyKind::Failed,
       0,
       "Use the device grant."},
      {Json::object(), TokenReplyKind::Failed, 0, "GitHub gave no answer"},
      {Json::array(), TokenReplyKind::Failed, 0, "GitHub gave no answer"},
      {{{"error", 5}}, TokenReplyKind::Failed, 0, "GitHub gave no answer"},
  };
  for (const auto& c : cases) {
    const TokenReply reply = github_token_reply(c.answer);
    EXPECT_EQ(reply.kind, c.kind) << c.answer.dump();
    EXPECT_EQ(reply.interval, c.interval) << c.answer.dump();
    EXPECT_EQ(reply.text, c.text) << c.answer.dump();
  }
}

// The result is the larger of the current interval plus five and the interval asked for. From 5, a
// request for 12 gives 12; from 8, a request for 10 gives 13, since 8 + 5 is more.
TEST(TokenReply, SlowDownAddsAtLeastFiveSeconds) {
  EXPECT_EQ(slowed_interval(5, 12), 12u);
  EXPECT_EQ(slowed_interval(5, 10), 10u);
  EXPECT_EQ(slowed_interval(8, 10), 13u);
  EXPECT_EQ(slowed_interval(1, 0), 6u);
}

TEST_F(DeviceFlowTest, BlankClientIdSendsNothing) {
  // The last entry is a UTF-8 em space, so the blank check has to cover more than ASCII
  // whitespace.
  for (const char* blank : {"", "  \t", "\xE2\x80\x83"}) {
    const auto code = github_connect_start(blank, cancelled, nullptr);
    EXPECT_EQ(code.error(), "Connecting GitHub is not set up in this copy");
    EXPECT_FALSE(client_id_configured(blank));
  }
  EXPECT_EQ(server.requests().size(), 0u);
}

TEST_F(DeviceFlowTest, StartAsksForACodeAndKeepsTheFlow) {
  // Set beforehand so that the later check proves start cleared it, not that it was false all
  // along.
  cancelled = true;
  const DeviceCode code = start();
  // The JSON leaves out the device code, which is found only in the pending flow taken below.
  EXPECT_EQ(device_code_json(code).dump(),
            R"({"userCode":"WDJB-MJHT","verificationUri":"https://github.com/login/device","expiresIn":900})");
  EXPECT_FALSE(cancelled.load());
  const Json sent = server.requests_to("POST /login/device/code");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["body"], "client_id=Iv1.testclient&scope=repo+workflow");
  const auto flow = take_pending_device_flow();
  ASSERT_TRUE(flow.has_value());
  EXPECT_EQ(flow->device_code, "device-code-1");
  EXPECT_EQ(flow->interval, 1u);
}

TEST_F(DeviceFlowTest, MissingIntervalAndExpiryTakeTheirDefaults) {
  struct Case {
    Json extra;
    std::uint64_t interval;
    std::uint64_t expires_in;
  };
  // An interval of 0 is raised to 1, whereas 2.5 and -1 are not usable whole numbers and give way
  // to the defaults of 5 and 900.
  for (const auto& c : std::vector<Case>{{Json::object(), 5, 900},
                                         {{{"interval", 0}, {"expires_in", 60}}, 1, 60},
                                         {{{"interval", 2.5}, {"expires_in", -1}}, 5, 900}}) {
    Json answer = {{"device_code", "d"}, {"user_code", "u"}, {"verification_uri", "https://github.com/login/device"}};
    answer.update(c.extra);
    script_device_code(answer);
    EXPECT_EQ(start().expires_in, c.expires_in) << c.extra.dump();
    // Taking the flow empties the slot, so each round sees only what its own start stored.
    const auto flow = take_pending_device_flow();
    ASSERT_TRUE(flow.has_value());
    EXPECT_EQ(flow->interval, c.interval) << c.extra.dump();
  }
}

TEST_F(DeviceFlowTest, AnAnswerWithoutACodeFailsAndChangesNothing) {
  // Leaves a known flow, device-code-1, and the next line sets the flag, so any change made by a
  // failing start would show at the end.
  start();
  cancelled = true;
  struct Case {
    Json answer;
    std::string message;
  };
  // An error_description that is present but empty is passed on as an empty message; the fallback
  // text appears only when there is none. A numeric user_code is treated like a missing one.
  for (const auto& c : std::vector<Case>{
           {{{"device_code", "d"}, {"verification_uri", "v"}, {"error_description", "The client is suspended."}},
            "The client is suspended."},
           {{{"device_code", "d"}, {"verification_uri", "v"}, {"error_description", ""}}, ""},
           {{{"device_code", "d"}, {"user_code", 5}, {"verification_uri", "v"}}, "GitHub gave no code"},
           {Json::array(), "GitHub gave no code"}}) {
    script_device_code(c.answer);
    EXPECT_EQ(github_connect_start("Iv1.testclient", cancelled, nullptr).error(), c.message) << c.answer.dump();
  }
  server.script({{"routes", {{"POST /login/device/code", {{"status", 503}, {"text", "down for maintenance"}}}}}});
  EXPECT_EQ(github_connect_start("Iv1.testclient", cancelled, nullptr).error(),
            "GitHub answered 503: down for maintenance");
  // The earlier flow and the flag are as they were.
  EXPECT_TRUE(cancelled.load());
  const auto flow = take_pending_device_flow();
  ASSERT_TRUE(flow.has_value());
  EXPECT_EQ(flow->device_code, "device-code-1");
}

TEST_F(DeviceFlowTest, OnlyGithubsOwnPageIsOpened) {
  const std::string own = server.address() + "/login/device";
  for (const auto& [uri, opens] : std::vector<std::pair<std::string, bool>>{
           {own, true},
           {"https://github.com/login/device", false},  // not the configured web site in this test
           {"http://127.0.0.1:1/login/device", false},
           {"https://github.com.evil.example/login/device", false},
           {"javascript:alert(1)", false}}) {
    opened.clear();
    script_device_code({{"device_code", "d"}, {"user_code", "u"}, {"verification_uri", uri}});
    // The address is returned unchanged even when it is not opened, so the caller can still show
    // it.
    EXPECT_EQ(start().verification_uri, uri);
    EXPECT_EQ(opened.size(), opens ? 1u : 0u) << uri;
  }
  zolt::test::ScopedEnv real;
  // With the override gone, the expected site is github.com itself, and the scheme and port must
  // match as well as the host.
  real.unset("ZOLT_GITHUB_URL");
  EXPECT_TRUE(is_github_page("https://github.com/login/device"));
  EXPECT_FALSE(is_github_page("http://github.com/login/device"));
  EXPECT_FALSE(is_github_page("https://github.com:8443/login/device"));
}

TEST_F(DeviceFlowTest, WaitWithoutAStartedFlow) {
  EXPECT_EQ(wait().error(), "Nothing is waiting for GitHub");
}

TEST_F(DeviceFlowTest, PollsUntilTheTokenThenStoresItAndAsksForTheLogin) {
  start();
  // Neither the pending answer, the 500 nor the slow_down ends the wait, so the token arrives on
  // the fourth poll. The slow_down asks for 1 second, but slowed_interval(1, 1) gives 6, which is
  // 120 ms at this test's pace.
  script_token_replies({{{"json", {{"error", "authorization_pending"}}}},
                        {{"status", 500}, {"text", "busy"}},
                        {{"json", {{"error", "slow_down"}, {"interval", 1}}}},
                        {{"json", {{"access_token", kFakeToken}, {"token_type", "bearer"}}}}});
  const auto connection = wait();
  ASSERT_TRUE(connection.has_value()) << connection.error();
  EXPECT_EQ(github_connection_json(*connection).dump(),
            R"({"configured":true,"connected":true,"login":"octocat","problem":null})");
  EXPECT_EQ(test::stored_token(), kFakeToken);
  const Json polls = server.requests_to(kTokenPath);
  ASSERT_EQ(polls.size(), 4u);
  EXPECT_EQ(polls[0]["body"],
            "client_id=Iv1.testclient&device_code=device-code-1&grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%"
            "3Adevice_code");
  // A second wait for the same start finds nothing.
  EXPECT_EQ(wait().error(), "Nothing is waiting for GitHub");
}

TEST_F(DeviceFlowTest, FinalAnswersEndTheWait) {
  struct Case {
    Json reply;
    std::string message;
  };
  for (const auto& c : std::vector<Case>{{{{"json", {{"error", "access_denied"}}}}, "GitHub was told no."},
                                         {{{"json", {{"error", "expired_token"}}}}, "The code ran out. Try again."},
                                         {{{"json", {{"error", "device_flow_disabled"}}}}, "device_flow_disabled"},
                                         {{{"json", Json::object()}}, "GitHub gave no answer"}}) {
    // Each wait uses up its flow even when it fails, so every round needs a fresh start.
    start();
    script_token_replies({{{"json", {{"error", "authorization_pending"}}}}, c.reply});
    EXPECT_EQ(wait().error(), c.message) << c.reply.dump();
    EXPECT_FALSE(take_pending_device_flow().has_value());
  }
  EXPECT_EQ(test::stored_token(), std::nullopt);
}

TEST_F(DeviceFlowTest, TheCodeRunsOutWhileGithubStaysPending) {
  // Three seconds at 20 ms each let the code run out after about 60 ms.
  script_device_code(
      {{"device_code", "d"}, {"user_code", "u"}, {"verification_uri", "v"}, {"expires_in", 3}, {"interval", 1}});
  start();
  script_token_replies({{{"json", {{"error", "authorization_pending"}}}}});
  EXPECT_EQ(wait().error(), "The code ran out. Try again.");
  // Only a lower bound, because the number of polls that fit before expiry depends on scheduling.
  EXPECT_GE(server.requests_to(kTokenPath).size(), 1u);
}

TEST_F(DeviceFlowTest, PollsThatGetNoAnswerDoNotEndTheWait) {
  start();
  script_token_replies({{{"hang", true}}, {{"json", {{"access_token", kFakeToken}}}}});
  WaitTiming timing = kFast;
  // Cuts the hanging request off after 300 ms, well inside the code's life of 900 short seconds,
  // or 18 s, so a later poll can still fetch the token.
  timing.request_limit = std::chrono::milliseconds(300);
  const auto connection = github_connect_wait("Iv1.testclient", cancelled, timing);
  ASSERT_TRUE(connection.has_value()) << connection.error();
  EXPECT_TRUE(connection->connected);
}

TEST_F(DeviceFlowTest, CancelBeforeTheWaitEndsItWithoutARequest) {
  start();
  cancelled.exchange(true);
  EXPECT_EQ(wait().error(), "cancelled");
  EXPECT_EQ(server.requests_to(kTokenPath).size(), 0u);
  // The cancelled wait has already taken the flow, so trying again needs a new start.
  EXPECT_EQ(wait().error(), "Nothing is waiting for GitHub");
  // A start clears the flag again: cancel, start, wait polls normally.
  cancelled.exchange(true);
  start();
  EXPECT_TRUE(wait().has_value());
}

TEST_F(DeviceFlowTest, CancelStopsARunningWait) {
  start();
  script_token_replies({{{"json", {{"error", "authorization_pending"}}}}});
  std::thread canceller([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancelled.exchange(true);
  });
  EXPECT_EQ(wait().error(), "cancelled");
  // Joining is required before the thread object goes out of scope, since destroying a joinable
  // std::thread terminates the program.
  canceller.join();
  EXPECT_EQ(test::stored_token(), std::nullopt);
}

// A token whose answer was on its way while the user cancelled (or disconnected) is not kept.
TEST_F(DeviceFlowTest, ACancelDuringTheLastPollWinsOverItsToken) {
  start();
  // The two-second delay leaves a wide window in which the cancel can land between the request's
  // arrival and its answer.
  script_token_replies({{{"delayMs", 2000}, {"json", {{"access_token", kFakeToken}}}}});
  // Cancels once the poll has reached GitHub, while its answer is still on the way.
  std::thread canceller([this] {
    // Gives up after 200 rounds of 10 ms, about two seconds, so the flag is set and the thread
    // ends even if no poll arrives.
    for (int i = 0; i < 200 && server.requests_to(kTokenPath).empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    cancelled.exchange(true);
  });
  EXPECT_EQ(wait().error(), "cancelled");
  canceller.join();
  EXPECT_EQ(server.requests_to(kTokenPath).size(), 1u);
  EXPECT_EQ(test::stored_token(), std::nullopt);
}

TEST_F(DeviceFlowTest, ATokenThatGithubThenRefusesStaysStoredWithTheProblem) {
  start();
  // This differs from kFakeToken, so the login lookup that follows is refused. The wait still
  // succeeds and reports the refusal as a problem with a null login, keeping the token.
  script_token_replies({{{"json", {{"access_token", "gho_not_the_accepted_one"}}}}});
  const auto connection = wait();
  ASSERT_TRUE(connection.has_value()) << connection.error();
  EXPECT_EQ(
      github_connection_json(*connection).dump(),
      R"({"configured":true,"connected":true,"login":null,"problem":"GitHub no longer accepts this connection. Connect again."})");
  EXPECT_EQ(test::stored_token(), "gho_not_the_accepted_one");
}

}  // namespace
}  // namespace zolt::github
