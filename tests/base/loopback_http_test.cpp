/*
 * Checks the text matching behind local HTTP requests by passing literal strings to free
 * functions, with no socket and no state shared between tests.
 */
#include "base/loopback_http.h"

#include <gtest/gtest.h>

namespace zolt::base {
namespace {

TEST(HeaderValue, FirstMatchingLineAfterTheRequestLineDecides) {
  // The request line has a colon on purpose: split there, it would yield a header named "GET
  // /host".
  const std::vector<std::string> head = {"GET /host:x HTTP/1.1", "HOST:127.0.0.1:4000", "Host: second",
                                         "X-Empty:   ", "no colon here", "Authorization:  Bearer  abc  "};
  // Case is ignored in names, the value keeps its own colon, and the later "Host: second" does not
  // override it.
  EXPECT_EQ(header_value(head, "host"), "127.0.0.1:4000");
  // A header holding only spaces is present but empty, which differs from nullopt.
  EXPECT_EQ(header_value(head, "x-empty"), "");
  EXPECT_EQ(header_value(head, "authorization"), "Bearer  abc");
  EXPECT_EQ(header_value(head, "get /host"), std::nullopt);  // the request line is never searched
  EXPECT_EQ(header_value(head, "hos"), std::nullopt);
  EXPECT_EQ(header_value({"GET / HTTP/1.1"}, "host"), std::nullopt);
  EXPECT_EQ(header_value({}, "host"), std::nullopt);
}

TEST(HostIsLocal, OnlyExactLoopbackNamesWithTheOwnPort) {
  struct Case {
    std::string host;
    bool local;
  };
  // Matching is exact, so another case, a missing port, a trailing dot or a trailing space each
  // fails.
  const std::vector<Case> cases = {
      {"127.0.0.1:4000", true},   {"localhost:4000", true},  {"LOCALHOST:4000", false},
      {"localhost", false},       {"127.0.0.1:4001", false}, {"[::1]:4000", false},
      {"localhost.:4000", false}, {"evil.com", false},       {"127.0.0.1:4000 ", false},
  };
  for (const auto& c : cases) EXPECT_EQ(http_host_is_local(4000, c.host), c.local) << c.host;
}

TEST(BearerToken, ExactSchemeOnly) {
  EXPECT_EQ(http_bearer_token("Bearer   tok-1  "), "tok-1");
  EXPECT_EQ(http_bearer_token("bearer tok"), std::nullopt);
  // A scheme with nothing after it gives nullopt, not an empty token.
  EXPECT_EQ(http_bearer_token("Bearer"), std::nullopt);
  EXPECT_EQ(http_bearer_token("Basic abc"), std::nullopt);
  EXPECT_EQ(http_bearer_token(""), std::nullopt);
}

TEST(TokensEqual, ComparesLengthAndEveryByte) {
  EXPECT_TRUE(tokens_equal("abcd", "abcd"));
  // A matching prefix is not enough.
  EXPECT_FALSE(tokens_equal("abc", "abcd"));
  EXPECT_FALSE(tokens_equal("abcd", "abce"));
  EXPECT_TRUE(tokens_equal("", ""));
}

}  // namespace
}  // namespace zolt::base
