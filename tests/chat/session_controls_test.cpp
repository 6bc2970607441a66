/*
 * Checks how an agent's mode becomes the text its engine takes, and how a typed model name is
 * trimmed, dropped or refused. Both functions return either a value or an error, so each refusal
 * is asserted before its text is read.
 */
#include "chat/session_controls.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "agents/agent_spec.h"

namespace zolt::chat {
namespace {

using agents::AgentMode;

TEST(PermissionModeText, FromTheCatalogue) {
  const auto& claude = *agents::agent_spec("claude");
  // No mode at all is not the same as Manual: the one gives "default", the other "manual".
  EXPECT_EQ(permission_mode_text(claude, std::nullopt), "default");
  EXPECT_EQ(permission_mode_text(claude, AgentMode::Manual), "manual");
  EXPECT_EQ(permission_mode_text(claude, AgentMode::EditAuto), "acceptEdits");
  EXPECT_EQ(permission_mode_text(claude, AgentMode::Plan), "plan");
  EXPECT_EQ(permission_mode_text(claude, AgentMode::Auto), "auto");

  const auto aider = permission_mode_text(*agents::agent_spec("aider"), AgentMode::Plan);
  ASSERT_FALSE(aider);
  EXPECT_EQ(aider.error().text(), "Aider has no permission modes");

  // Codex's modes are sandboxes, not permission modes a running process can switch to.
  const auto codex = permission_mode_text(*agents::agent_spec("codex"), AgentMode::Plan);
  ASSERT_FALSE(codex);
  EXPECT_EQ(codex.error().text(), "Codex CLI cannot switch to that mode while it runs");
}

TEST(ModelSetting, TrimmedBlankOrRefused) {
  // A refusal fails the EXPECT but does not end the lambda; the fallback then makes the caller's
  // comparison fail too.
  const auto setting = [](std::optional<std::string> model) {
    const auto got = model_setting(model);
    EXPECT_TRUE(got) << model.value_or("(none)");
    return got.value_or(std::optional<std::string>("refused"));
  };
  EXPECT_EQ(setting(std::nullopt), std::nullopt);
  EXPECT_EQ(setting("  \t"), std::nullopt);
  EXPECT_EQ(setting(" opus "), "opus");
  EXPECT_EQ(setting("openai/gpt-5.1@latest"), "openai/gpt-5.1@latest");
  // Trimming comes before the check, so the error quotes the name without its spaces.
  const auto bad = model_setting(std::string(" -rm "));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), ErrorKind::InvalidInput);
  EXPECT_EQ(bad.error().text(), "not a model name: -rm");
  // Length alone is enough for a refusal: these are 81 plain letters.
  EXPECT_FALSE(model_setting(std::string(81, 'a')));
}

}  // namespace
}  // namespace zolt::chat
