/*
 * Covers the steps between a page's request and its answer: the command name is read from the URL,
 * the page's origin is checked, the body becomes JSON or raw bytes, and a result becomes a status
 * with a JSON text. Each step is a free function fed with literals, so the tests share no state
 * and can run in any order.
 */
#include <gtest/gtest.h>

#include "platform/bridge_request.h"

namespace zolt::platform {
namespace {

TEST(BridgeRequest, CommandNameFromTheIpcUrl) {
  EXPECT_EQ(command_from_ipc_url("ipc://localhost/fs_read_text"), "fs_read_text");
  EXPECT_EQ(command_from_ipc_url("ipc://localhost/plugin%3Awindow%7Cminimize"), "plugin:window|minimize");
  EXPECT_EQ(command_from_ipc_url("ipc://localhost/app_version?x=1"), "app_version");
  EXPECT_EQ(command_from_ipc_url("ipc://localhost/"), std::nullopt);
  EXPECT_EQ(command_from_ipc_url("ipc://evil/fs_read_text"), std::nullopt);
  EXPECT_EQ(command_from_ipc_url("zolt://localhost/fs_read_text"), std::nullopt);
}

TEST(BridgeRequest, OnlyTheAssetOriginIsLocal) {
  EXPECT_TRUE(is_local_page("zolt://localhost/index.html"));
  EXPECT_TRUE(is_local_page("zolt://localhost"));
  // Both hosts here begin with `localhost`, so a plain prefix match on the origin would let them
  // through.
  EXPECT_FALSE(is_local_page("zolt://localhost.evil/index.html"));
  EXPECT_FALSE(is_local_page("zolt://localhostx/"));
  EXPECT_FALSE(is_local_page("http://localhost/"));
  EXPECT_FALSE(is_local_page("http://x.localhost:1420/"));
  EXPECT_FALSE(is_local_page(""));
}

TEST(BridgeRequest, PayloadFromBody) {
  auto json = payload_from_body("application/json", R"({"path":"/a"})");
  ASSERT_TRUE(json);
  EXPECT_EQ(std::get<Json>(*json)["path"], "/a");
  auto empty = payload_from_body("application/json", "");
  ASSERT_TRUE(empty);
  EXPECT_EQ(std::get<Json>(*empty), Json::object());
  // The explicit length keeps the leading zero byte; from the pointer alone the string would be
  // empty.
  const std::string bytes("\0\xff\x01", 3);
  auto raw = payload_from_body("Application/Octet-Stream; x=1", bytes);
  ASSERT_TRUE(raw);
  EXPECT_EQ(std::get<RawBody>(*raw).bytes, bytes);
  EXPECT_FALSE(payload_from_body("application/json", "{broken"));
}

TEST(BridgeRequest, AnswersNeverThrowOnInvalidUtf8) {
  // The byte 0xff never occurs in UTF-8 and comes back as U+FFFD, written EF BF BD. The literals
  // are split before `b` because the hex escape would otherwise take it as one more digit.
  const auto ok = bridge_answer(true, Json{{"name", std::string("a\xff" "b")}});
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "{\"name\":\"a\xEF\xBF\xBD" "b\"}");
  const auto refused = bridge_answer(false, Json("Command x not found"));
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body, "\"Command x not found\"");
}

}  // namespace
}  // namespace zolt::platform
