#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "agents/hook_payload.h"

namespace zolt::agents {
namespace {

using Field = std::optional<std::string>;

struct DetailCase {
  const char* name;
  const char* body;
  Field detail;
};

class HookDetail : public ::testing::TestWithParam<DetailCase> {};

TEST_P(HookDetail, ComesFromTheToolInput) {
  const auto& c = GetParam();
  EXPECT_EQ(parse_hook_payload("PreToolUse", std::string_view(c.body)).detail, c.detail) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Tools, HookDetail,
    ::testing::Values(
        DetailCase{"bash first filled line", R"({"tool_name":"Bash","tool_input":{"command":"\n  \r\nls   -la\r\npwd"}})",
                   "ls -la"},
        DetailCase{"read beneath cwd", R"({"tool_name":"Read","cwd":"/w/p","tool_input":{"file_path":"/w/p/src/a.rs"}})",
                   "src\\a.rs"},
        DetailCase{"read beside cwd", R"({"tool_name":"Read","cwd":"/w/pp","tool_input":{"file_path":"/w/p/src/a.rs"}})",
                   "/w/p/src/a.rs"},
        DetailCase{"paths keep their case", R"({"tool_name":"Edit","cwd":"/w/P","tool_input":{"file_path":"/w/p/a"}})",
                   "/w/p/a"},
        DetailCase{"cwd with a trailing slash", R"({"tool_name":"Write","cwd":"/w/p/","tool_input":{"file_path":"/w/p/b/c"}})",
                   "b\\c"},
        DetailCase{"read without tool_input", R"({"tool_name":"Read"})", std::nullopt},
        DetailCase{"read never falls back", R"({"tool_name":"Read","tool_input":{"command":"ls"}})", std::nullopt},
        DetailCase{"tool_input not an object", R"({"tool_name":"Bash","tool_input":"ls"})", std::nullopt},
        DetailCase{"notebook path first",
                   R"({"tool_name":"NotebookEdit","cwd":"/w","tool_input":{"notebook_path":"/w/n.ipynb","file_path":"/x"}})",
                   "n.ipynb"},
        DetailCase{"notebook falls to file_path", R"({"tool_name":"NotebookEdit","tool_input":{"file_path":" /x/y "}})",
                   "/x/y"},
        DetailCase{"grep pattern", R"({"tool_name":"Grep","tool_input":{"pattern":"fn\\s+main"}})", "fn\\s+main"},
        DetailCase{"web fetch", R"({"tool_name":"WebFetch","tool_input":{"url":"https://a.example/"}})",
                   "https://a.example/"},
        DetailCase{"web search", R"({"tool_name":"WebSearch","tool_input":{"query":"hooks"}})", "hooks"},
        DetailCase{"skill else command", R"({"tool_name":"Skill","tool_input":{"skill":"  ","command":"pdf"}})", "pdf"},
        DetailCase{"task description", R"({"tool_name":"Task","tool_input":{"subagent_type":"x","description":"find"}})",
                   "find"},
        DetailCase{"agent subagent type", R"({"tool_name":"Agent","tool_input":{"subagent_type":"explorer"}})",
                   "explorer"},
        DetailCase{"other tool picks in order",
                   R"({"tool_name":"mcp__gh__x","cwd":"/w","tool_input":{"query":"q","file_path":"/w/f"}})", "/w/f"},
        DetailCase{"other tool with nothing", R"({"tool_name":"Zap","tool_input":{"pattern":"p"}})", std::nullopt},
        DetailCase{"no tool name", R"({"tool_input":{"command":"ls"}})", std::nullopt},
        DetailCase{"question overrides", R"({"tool_name":"AskUserQuestion","tool_input":{"description":"d",
                   "questions":[{"question":"Which   one?"}]}})",
                   "Which one?"},
        DetailCase{"blank question gives empty", R"({"tool_name":"AskUserQuestion","tool_input":{"description":"d",
                   "questions":[{"question":"  "}]}})",
                   ""},
        DetailCase{"question not a string", R"({"tool_name":"AskUserQuestion","tool_input":{"description":"d",
                   "questions":[{"question":3}]}})",
                   "d"}));

TEST(HookPayload, ReadsTheTextFieldsTrimmed) {
  const auto payload = parse_hook_payload("Stop", std::string_view(R"({
    "session_id": "  0b3c0a51-7d2e-4d36-9c57-0e2f4b1d9a10 ", "permission_mode": "plan", "prompt": "  fix\n\tit ",
    "notification_type": "idle_prompt", "message": "a\nb", "last_assistant_message": "done",
    "reason": "", "trigger": "auto", "error": " rate_limit ", "tool_name": 5, "agent_id": ""})"));
  EXPECT_EQ(payload.event, "Stop");
  EXPECT_EQ(payload.session_id, "0b3c0a51-7d2e-4d36-9c57-0e2f4b1d9a10");
  EXPECT_EQ(payload.permission_mode, "plan");
  EXPECT_EQ(payload.prompt, "fix it");
  EXPECT_EQ(payload.notification_type, "idle_prompt");
  EXPECT_EQ(payload.message, "a b");
  EXPECT_EQ(payload.last_assistant_message, "done");
  EXPECT_EQ(payload.reason, "auto");
  EXPECT_EQ(payload.error, "rate_limit");
  EXPECT_EQ(payload.tool_name, std::nullopt);
  EXPECT_TRUE(payload.from_subagent);
}

TEST(HookPayload, BadBodiesGiveAnEmptyPayload) {
  for (const std::optional<std::string_view> body :
       {std::optional<std::string_view>(), std::optional<std::string_view>(""), std::optional<std::string_view>("{"),
        std::optional<std::string_view>("[1]"), std::optional<std::string_view>("\"x\""),
        std::optional<std::string_view>("{\"prompt\":\"\xff\"}"), std::optional<std::string_view>("{} x")}) {
    const auto payload = parse_hook_payload("Stop", body);
    EXPECT_EQ(payload.event, "Stop");
    EXPECT_EQ(payload.prompt, std::nullopt);
    EXPECT_FALSE(payload.from_subagent);
  }
  EXPECT_EQ(parse_hook_payload("Stop", std::string_view("{\"error\":\"e\"}\n \t")).error, "e");
}

TEST(HookPayload, NullAgentIdIsNotASubagent) {
  EXPECT_FALSE(parse_hook_payload("PostToolUse", std::string_view(R"({"agent_id":null})")).from_subagent);
  EXPECT_TRUE(parse_hook_payload("PostToolUse", std::string_view(R"({"agent_id":0})")).from_subagent);
  EXPECT_FALSE(parse_hook_payload("PostToolUse", std::string_view(R"({})")).from_subagent);
}

TEST(HookPayload, ReasonPrefersReasonOverTrigger) {
  EXPECT_EQ(parse_hook_payload("SessionEnd", std::string_view(R"({"reason":"clear","trigger":"auto"})")).reason, "clear");
  EXPECT_EQ(parse_hook_payload("SessionEnd", std::string_view(R"({"trigger":"manual"})")).reason, "manual");
}

TEST(OneLineSummary, CutsAtTheLimitWithAnEllipsis) {
  const std::string long_prompt(401, 'x');
  EXPECT_EQ(one_line_summary(long_prompt, 400), std::string(399, 'x') + "\u2026");
  EXPECT_EQ(one_line_summary(std::string(400, 'x'), 400), std::string(400, 'x'));
  // Characters, not bytes: 121 two-byte letters are cut to 119 of them and the ellipsis.
  std::string umlauts;
  for (int i = 0; i < 121; ++i) umlauts += "\u00e4";
  std::string expected;
  for (int i = 0; i < 119; ++i) expected += "\u00e4";
  EXPECT_EQ(one_line_summary(umlauts, 120), expected + "\u2026");
  EXPECT_EQ(one_line_summary("\u3000 a \u00a0\n b  ", 10), "a b");
  EXPECT_EQ(one_line_summary("   ", 10), "");
  EXPECT_EQ(one_line_summary("abc", 0), "");
}

TEST(RelativeDisplayPath, OnlyBeneathTheFolder) {
  EXPECT_EQ(relative_display_path("/home/u/proj/src/main.rs", std::string("/home/u/proj")), "src\\main.rs");
  EXPECT_EQ(relative_display_path("/home/u/project/x", std::string("/home/u/proj")), "/home/u/project/x");
  EXPECT_EQ(relative_display_path("/home/u/proj", std::string("/home/u/proj")), "/home/u/proj");
  EXPECT_EQ(relative_display_path("/a/b", std::nullopt), "/a/b");
  EXPECT_EQ(relative_display_path("/a/b", std::string("/")), "a\\b");
  EXPECT_EQ(path_compare_key("/a/B//"), "\\a\\B");
}

}  // namespace
}  // namespace zolt::agents
