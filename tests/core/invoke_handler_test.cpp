/*
 * Checks which pages may reach a command through handle_invoke. The first tests cover the two pure
 * helpers, one turning a page's URL into its expected origin and one checking the characters of an
 * Origin header. The fixture then sends whole calls from fake views through a table with one
 * command and looks at two results: the answer in the box, and whether the handler took the call.
 */
#include "core/invoke_handler.h"

#include <gtest/gtest.h>

#include "core/command_binding.h"
#include "support/command_call.h"

namespace zolt::core {
namespace {

using test::AnswerBox;
using test::FakeWebView;

TEST(ExpectedOrigin, FollowsTheUrlStandardsOriginRules) {
  struct Case {
    std::string url;
    std::optional<std::string> origin;
  };
  const std::vector<Case> cases = {
      {"zolt://localhost/index.html", "zolt://localhost"},
      {"zolt://localhost:8080/x", "zolt://localhost"},  // opaque origins carry no port
      {"zolt://LocalHost/", "zolt://LocalHost"},        // non-special hosts keep their case
      {"http://127.0.0.1/app", "http://127.0.0.1"},
      {"http://127.0.0.1:80/app", "http://127.0.0.1"},
      {"http://127.0.0.1:5173/app", "http://127.0.0.1:5173"},
      {"HTTPS://Example.COM:443/", "https://example.com"},
      {"https://example.com:8443", "https://example.com:8443"},
      {"http://user:pw@example.com:81/", "http://example.com:81"},
      {"ws://[::1]:9000/", "ws://[::1]:9000"},
      {"file:///home/u/index.html", "file://"},
      {"about:blank", "about://"},
      {"blob:https://example.com/uuid", "https://example.com"},
      {"blob:zolt://localhost/uuid", "blob://"},
      {"not a url", std::nullopt},
      {"http://", std::nullopt},
      {"http://example.com:99999/", std::nullopt},
      {"http://exa mple.com/", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(expected_origin_for_url(c.url), c.origin) << c.url;
}

TEST(OriginHeader, OnlyTabAndPrintableAscii) {
  EXPECT_TRUE(is_valid_origin_header("zolt://localhost"));
  EXPECT_TRUE(is_valid_origin_header("a\tb"));
  // 0x7f comes right after the last printable character, 0x7e.
  EXPECT_FALSE(is_valid_origin_header("zolt://localhost\x7f"));
  EXPECT_FALSE(is_valid_origin_header("zolt://l\xC3\xB6"));
  // The explicit length keeps the zero byte; as a plain literal the string would end after the a
  // and be valid.
  EXPECT_FALSE(is_valid_origin_header(std::string("a\0b", 3)));
  EXPECT_FALSE(is_valid_origin_header("a\nb"));
}

class InvokeHandlerTest : public ::testing::Test {
 protected:
  InvokeHandlerTest() {
    // The plus turns the lambda, which captures nothing, into a plain function pointer.
    table.add(bind_command("fs_read_text", CommandMode::InHandler, {"path"}, +[](std::string path) -> Result<Json> {
      return Json("read " + path);
    }));
  }

  // Calls fs_read_text from `view` with an optional Origin header.
  test::CallAnswer call(std::shared_ptr<platform::WebViewHandle> view, std::optional<std::string> origin,
                        const std::string& name = "fs_read_text", bool* handled = nullptr) {
    AnswerBox box;
    auto invoke = test::make_invoke(name, Json{{"path", "a.txt"}}, box);
    invoke.message.webview = std::move(view);
    if (origin) invoke.message.headers.emplace_back("origin", *origin);
    const bool result = handle_invoke(std::move(invoke), table, context);
    if (handled) *handled = result;
    // A call that nobody answers costs the full 100 ms and comes back as "no answer" with ok
    // false.
    return box.wait(std::chrono::milliseconds(100)).value_or(test::CallAnswer{false, Json("no answer")});
  }

  static std::shared_ptr<FakeWebView> main_view(std::optional<std::string> url = "zolt://localhost/index.html") {
    return std::make_shared<FakeWebView>(true, std::move(url));
  }

  CommandTable table;
  platform::StateStore states;
  platform::Runtime runtime{"zolt-test"};
  // Built from states and runtime, so it has to be declared after both.
  CommandContext context{states, runtime};
  const Json refused = Json("fs_read_text is not available to this page");
};

TEST_F(InvokeHandlerTest, MatchingOriginReachesTheCommand) {
  auto answer = call(main_view(), "zolt://localhost");
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.value, "read a.txt");
}

TEST_F(InvokeHandlerTest, NoOriginFromTheMainViewReachesTheCommand) {
  EXPECT_TRUE(call(main_view(), std::nullopt).ok);
}

TEST_F(InvokeHandlerTest, AnyMismatchIsRefusedAsHandled) {
  for (const std::string origin : {"zolt://localhost:80", "zolt://localhost/", "ZOLT://localhost", "zolt://evil",
                                   "http://localhost", "zolt://localhost\x7f"}) {
    // Starts as the opposite of the expected result, so the check cannot pass on a value left
    // untouched.
    bool handled = false;
    auto answer = call(main_view(), origin, "fs_read_text", &handled);
    EXPECT_TRUE(handled);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, refused) << origin;
  }
}

TEST_F(InvokeHandlerTest, PagesOverHttpCompareWithTheirPort) {
  // Port 80 is dropped from the expected origin, so only the header without it matches; 5173 is
  // kept, so there the header must name it.
  EXPECT_TRUE(call(main_view("http://127.0.0.1:80/"), "http://127.0.0.1").ok);
  EXPECT_FALSE(call(main_view("http://127.0.0.1:80/"), "http://127.0.0.1:80").ok);
  EXPECT_TRUE(call(main_view("http://127.0.0.1:5173/"), "http://127.0.0.1:5173").ok);
  EXPECT_FALSE(call(main_view("http://127.0.0.1:5173/"), "http://127.0.0.1").ok);
}

TEST_F(InvokeHandlerTest, ViewThatCannotTellItsUrlIsRefused) {
  // Neither view yields an expected origin, so there is nothing a header could match.
  EXPECT_EQ(call(main_view(std::nullopt), "zolt://localhost").value, refused);
  EXPECT_EQ(call(main_view("::not a url::"), "zolt://localhost").value, refused);
}

TEST_F(InvokeHandlerTest, OtherViewsAreRefusedEvenWithoutAnOriginHeader) {
  // The URL is the main view's own, so only the false flag can cause the refusal.
  auto other = std::make_shared<FakeWebView>(false, "zolt://localhost/index.html");
  EXPECT_EQ(call(other, std::nullopt).value, refused);
  EXPECT_EQ(call(other, "zolt://localhost").value, refused);
  EXPECT_EQ(call(nullptr, std::nullopt).value, refused);
}

TEST_F(InvokeHandlerTest, UnknownNameFromTheRightPageIsLeftToTheFramework) {
  bool handled = true;
  auto answer = call(main_view(), "zolt://localhost", "fs_read_texts", &handled);
  EXPECT_FALSE(handled);
  EXPECT_EQ(answer.value, "no answer");
  // From a foreign page the same name is refused, since the check comes first.
  answer = call(main_view(), "zolt://evil", "fs_read_texts", &handled);
  EXPECT_TRUE(handled);
  EXPECT_EQ(answer.value, Json("fs_read_texts is not available to this page"));
}

}  // namespace
}  // namespace zolt::core
