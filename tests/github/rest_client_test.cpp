#include "github/rest_client.h"

#include <gtest/gtest.h>

#include "fake_github.h"
#include "github/detail/http_exchange.h"
#include "github/hosts.h"

namespace zolt::github {
namespace {

using test::FakeGithub;
using test::GithubTestEnv;
using test::kFakeToken;

class RestClientTest : public ::testing::Test {
 protected:
  FakeGithub server;
  GithubTestEnv env{server};
};

TEST_F(RestClientTest, GetSendsTheBearerAndGithubHeadersAndReadsJson) {
  const GithubReply reply = github_get("/user", kFakeToken);
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ((*reply)["login"], "octocat");
  const Json sent = server.requests_to("GET /user");
  ASSERT_EQ(sent.size(), 1u);
  const Json& headers = sent[0]["headers"];
  EXPECT_EQ(headers["authorization"], std::string("Bearer ") + kFakeToken);
  EXPECT_EQ(headers["accept"], "application/vnd.github+json");
  EXPECT_EQ(headers["user-agent"], "ZOLTMIRVA");
  EXPECT_EQ(headers["x-github-api-version"], "2022-11-28");
}

TEST_F(RestClientTest, GetFailuresBecomeGithubSentences) {
  server.script({{"routes",
                  {{"GET /missing", {{"status", 404}, {"json", {{"message", "Not Found"}}}}},
                   {"GET /broken", {{"status", 500}, {"text", "oops"}}},
                   {"GET /empty", {{"status", 204}}},
                   {"GET /prose", {{"text", "not json at all"}}}}}});
  EXPECT_EQ(github_get("/user", "some-other-token").error(), kGithubRefused);
  EXPECT_EQ(github_get("/missing", kFakeToken).error(), "GitHub answered 404");
  EXPECT_EQ(github_get("/broken", kFakeToken).error(), "GitHub answered 500");
  for (const char* path : {"/empty", "/prose"}) {
    const GithubReply reply = github_get(path, kFakeToken);
    ASSERT_FALSE(reply.has_value()) << path;
    EXPECT_TRUE(reply.error().starts_with("Failed to read JSON: ")) << reply.error();
  }
}

TEST_F(RestClientTest, NoAnswerIsUnreachable) {
  server.script({{"routes", {{"GET /hang", {{"hang", true}}}, {"POST /hang", {{"hang", true}}}}}});
  EXPECT_EQ(github_get("/hang", kFakeToken, std::chrono::milliseconds(700)).error(), kGithubUnreachable);
  EXPECT_EQ(github_post_form("/hang", {}, std::chrono::milliseconds(700)).error(), kGithubUnreachable);
  zolt::test::ScopedEnv closed;
  closed.set("ZOLT_GITHUB_API_URL", "http://127.0.0.1:1");
  EXPECT_EQ(github_get("/user", kFakeToken).error(), kGithubUnreachable);
}

// The token is for GitHub alone: a redirect to another origin arrives without it, while one on the
// same origin keeps it.
TEST_F(RestClientTest, BearerNeverFollowsARedirectToAnotherOrigin) {
  const std::string elsewhere = "http://localhost:" + std::to_string(server.port()) + "/landing";
  const std::string same = server.address() + "/landing";
  server.script({{"routes",
                  {{"GET /away", {{"redirect", elsewhere}}},
                   {"GET /stay", {{"status", 307}, {"redirect", same}}},
                   {"GET /landing", {{"json", {{"landed", true}}}}}}}});
  (void)github_get("/away", kFakeToken);
  (void)github_get("/stay", kFakeToken);
  const Json landings = server.requests_to("GET /landing");
  ASSERT_EQ(landings.size(), 2u);
  EXPECT_FALSE(landings[0]["headers"].contains("authorization")) << landings[0].dump();
  EXPECT_EQ(landings[0]["headers"]["host"], "localhost:" + std::to_string(server.port()));
  EXPECT_EQ(landings[1]["headers"]["authorization"], std::string("Bearer ") + kFakeToken);
}

TEST_F(RestClientTest, PostFormSendsFieldsInOrderAsAForm) {
  const GithubReply reply =
      github_post_form("/login/device/code", {{"client_id", "Iv1 x&y"}, {"scope", "repo workflow"}});
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ((*reply)["user_code"], "WDJB-MJHT");
  const Json sent = server.requests_to("POST /login/device/code");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["body"], "client_id=Iv1+x%26y&scope=repo+workflow");
  EXPECT_EQ(sent[0]["headers"]["content-type"], "application/x-www-form-urlencoded");
  EXPECT_EQ(sent[0]["headers"]["accept"], "application/json");
  EXPECT_EQ(sent[0]["headers"]["user-agent"], "ZOLTMIRVA");
  EXPECT_FALSE(sent[0]["headers"].contains("authorization"));
}

TEST_F(RestClientTest, PostFormErrorsQuoteTheFirst160Characters) {
  const std::string ascii(300, 'a');
  std::string wide;
  for (int i = 0; i < 200; ++i) wide += "\xC3\xA9";  // é, two bytes each
  server.script({{"routes",
                  {{"POST /ascii", {{"status", 422}, {"text", ascii}}},
                   {"POST /wide", {{"status", 422}, {"text", wide}}},
                   {"POST /refused", {{"status", 401}, {"text", "bad client"}}}}}});
  EXPECT_EQ(github_post_form("/ascii", {}).error(), "GitHub answered 422: " + std::string(160, 'a'));
  EXPECT_EQ(github_post_form("/wide", {}).error(), "GitHub answered 422: " + wide.substr(0, 320));
  EXPECT_EQ(github_post_form("/refused", {}).error(), "GitHub answered 401: bad client");
}

TEST(FormEncoding, EscapesEverythingButUnreservedCharacters) {
  EXPECT_EQ(form_encode({{"a", "1"}, {"grant_type", "urn:ietf:params:oauth:grant-type:device_code"}}),
            "a=1&grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code");
  EXPECT_EQ(form_encode({{"x", "\xC3\xA9/+="}}), "x=%C3%A9%2F%2B%3D");
  EXPECT_EQ(form_encode({}), "");
}

TEST(GithubHosts, DefaultsAndOverrides) {
  zolt::test::ScopedEnv env;
  env.unset("ZOLT_GITHUB_URL").unset("ZOLT_GITHUB_API_URL");
  EXPECT_EQ(github_web_address(), "https://github.com");
  EXPECT_EQ(github_web_host(), "github.com");
  EXPECT_EQ(github_api_address(), "https://api.github.com");
  env.set("ZOLT_GITHUB_URL", "http://127.0.0.1:8123/").set("ZOLT_GITHUB_API_URL", "https://ghe.example/api/v3");
  EXPECT_EQ(github_web_address(), "http://127.0.0.1:8123");
  EXPECT_EQ(github_web_host(), "127.0.0.1:8123");
  EXPECT_EQ(github_api_address(), "https://ghe.example/api/v3");
  // Anything that is not a plain web address is ignored.
  env.set("ZOLT_GITHUB_URL", "file:///etc").set("ZOLT_GITHUB_API_URL", "https://");
  EXPECT_EQ(github_web_address(), "https://github.com");
  EXPECT_EQ(github_api_address(), "https://api.github.com");
}

}  // namespace
}  // namespace zolt::github
