// Secrets in page-log texts: tokens in addresses and logged texts are blanked, everything else stays.
#include <gtest/gtest.h>

#include "browser/page_log_recorder.h"
#include "browser/page_log_redact.h"

namespace zolt::browser {
namespace {

TEST(RedactSecrets, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"request failed: GET https://api.test/v1?access_token=abc123&page=2 -> 401",
       "request failed: GET https://api.test/v1?access_token=[redacted]&page=2 -> 401"},
      {"https://a.test/cb#id_token=eyJ.x.y&state=s", "https://a.test/cb#id_token=[redacted]&state=s"},
      {"https://maps.test/js?key=AIzaXYZ", "https://maps.test/js?key=[redacted]"},
      {"https://alice:s3cret@db.test/x", "https://alice:[redacted]@db.test/x"},
      {"https://alice@db.test/x", "https://alice@db.test/x"},
      {"console error: Authorization: Bearer abc.def.ghi failed", "console error: Authorization: Bearer [redacted] failed"},
      {"login with password=hunter2 now", "login with password=[redacted] now"},
      {R"j(console error: {"user":"ada","apiKey":"k-123","client_secret":"x\"y"})j",
       R"j(console error: {"user":"ada","apiKey":"[redacted]","client_secret":"[redacted]"})j"},
      {"https://shop.test/?monkey=1&q=tokens", "https://shop.test/?monkey=1&q=tokens"},
      {"a = b, x=1 (at https://a.test/s.js:3:4)", "a = b, x=1 (at https://a.test/s.js:3:4)"},
      {"token=", "token="},
      {"", ""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(redact_secrets(text), expected) << text;
}

TEST(RedactSecrets, StoredLinesAreRedacted) {
  PageLogStore store;
  store.open_pane("p");
  const Json params{{"type", "error"}, {"args", Json::array({{{"type", "string"}, {"value", "GET /x?token=t0p"}}})}};
  const auto event = record_page_network(store, "p", "Runtime.consoleAPICalled", params, PageClock::now());
  EXPECT_EQ(store.lines_after("p", 0)->front().text, "console error: GET /x?token=[redacted]");
  // The page's own record goes to the user's interface as it was.
  ASSERT_TRUE(event);
  EXPECT_EQ(event->params["args"][0]["value"], "GET /x?token=t0p");
}

}  // namespace
}  // namespace zolt::browser
