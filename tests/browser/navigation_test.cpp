#include <gtest/gtest.h>

#include "browser/navigation.h"
#include "browser/pane_signals.h"

namespace zolt::browser {
namespace {

TEST(WebAddress, OnlyHttpAndHttpsOpen) {
  struct Case {
    const char* address;
    bool web;
  };
  const Case cases[] = {
      {"https://example.org/", true},   {"http://127.0.0.1:8080/x", true}, {"HTTPS://Example.org", true},
      {"  \t\nhttps://example.org", true}, {"\u00a0\u3000http://x", true}, {"http://", true},
      {"http:/", false},                {"example.org", false},            {"localhost:8080", false},
      {"file:///etc/passwd", false},    {"about:blank", false},            {"javascript:alert(1)", false},
      {"ftp://example.org", false},     {"", false},                       {"   ", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_web_address(c.address), c.web) << c.address;
}

TEST(WebAddress, FileAddressesAreRefusedInAnyCaseAfterWhiteSpace) {
  EXPECT_TRUE(is_file_address("file:///etc/passwd"));
  EXPECT_TRUE(is_file_address("  FILE:///etc/passwd"));
  EXPECT_TRUE(is_file_address("\u3000File:x"));
  EXPECT_FALSE(is_file_address("javascript:void(0)"));
  EXPECT_FALSE(is_file_address("about:blank"));
  EXPECT_FALSE(is_file_address("https://example.org/file:"));
  EXPECT_FALSE(is_file_address("fil"));
}

TEST(PaneActionArgument, NamesAndSingleKeyObjects) {
  struct Case {
    const char* json;
    std::optional<PaneAction> action;
  };
  const Case cases[] = {
      {R"("navigate")", PaneAction::Navigate}, {R"("back")", PaneAction::Back},
      {R"("forward")", PaneAction::Forward},   {R"("reload")", PaneAction::Reload},
      {R"("stop")", PaneAction::Stop},         {R"({"back":null})", PaneAction::Back},
      {R"("Back")", std::nullopt},             {R"("home")", std::nullopt},
      {R"({"back":1})", std::nullopt},         {R"({"back":null,"stop":null})", std::nullopt},
      {R"(3)", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto read = PaneActionArg::from_json_value(Json::parse(c.json));
    ASSERT_EQ(read.has_value(), c.action.has_value()) << c.json;
    if (read) {
      EXPECT_EQ(read->value, *c.action) << c.json;
    }
  }
}

}  // namespace
}  // namespace zolt::browser
