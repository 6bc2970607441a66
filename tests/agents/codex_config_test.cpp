/*
 * Tests how Codex's own settings are read: top-level values from config.toml, model choices from
 * models_cache.json, the home folder from the environment, and the capabilities object that joins
 * them. Missing files and odd values are expected to give nulls, empty lists or a lone default
 * model instead of an error. The last test covers the values taken from the catalogue's mode and
 * effort arguments.
 */
#include <gtest/gtest.h>

#include "agent_test_env.h"
#include "agents/codex_config.h"
#include "support/temp_dir.h"

namespace zolt::agents {
namespace {

using test::fixtures;
using test::ScopedEnv;

TEST(CodexToml, TopLevelKeysOnly) {
  const std::string text =
      "# settings\r\n"
      "model_reasoning_effort = 'low'\n"
      "model = \"gpt-5\"  # trailing comment\n"
      "model = \"second\"\n"
      "empty = \"\"\n"
      "hash = \"a#b\"\n"
      "  [table]\n"
      "sandbox_mode = \"read-only\"\n";
  // The first assignment wins, so "second" is ignored, and the comment after the value is dropped.
  EXPECT_EQ(codex_toml_value(text, "model"), "gpt-5");
  EXPECT_EQ(codex_toml_value(text, "model_reasoning_effort"), "low");
  // An empty string is a value; only a key that is not found gives nullopt.
  EXPECT_EQ(codex_toml_value(text, "empty"), "");
  EXPECT_EQ(codex_toml_value(text, "hash"), "a");
  // Keys after the first table header are out of reach, even when the header is indented.
  EXPECT_EQ(codex_toml_value(text, "sandbox_mode"), std::nullopt);
  EXPECT_EQ(codex_toml_value("[profiles.x]\nmodel = \"m\"\n", "model"), std::nullopt);
  // The whole key must match, not just its beginning.
  EXPECT_EQ(codex_toml_value("model_x = \"m\"\n", "model"), std::nullopt);
}

TEST(CodexModels, ChoicesFromTheCache) {
  const Json cache = Json::parse(R"({"models": [
    {"slug": "a", "visibility": "list", "priority": -3, "supported_reasoning_levels": [{"effort": "minimal"}, {"effort": "high"}, "low", {"x": 1}]},
    {"slug": "b", "display_name": "", "visibility": "hide"},
    {"slug": "", "visibility": "list"},
    {"visibility": "list"},
    "not an object",
    {"slug": "c", "display_name": "", "description": 5, "visibility": "list", "priority": 18446744073709551615},
    {"slug": "d", "display_name": "D", "description": "dee", "visibility": "list", "priority": 2.5}
  ]})");
  const auto choices = codex_model_choices(cache);
  // Three of seven entries remain. The hidden one, the two without a usable slug and the plain
  // string are left out.
  ASSERT_EQ(choices.size(), 3u);
  // The slug serves as the display name when there is none. Of the four levels only "high"
  // survives: "minimal" is not an accepted effort, "low" is not wrapped in an object, and the last
  // has no effort key.
  EXPECT_EQ(choices[0], (CodexModelChoice{"a", "a", "", {"high"}, -3}));
  // A priority too large for a signed 64-bit integer becomes INT64_MAX, and so does the fractional
  // 2.5 below. The description is a number here and counts as empty.
  EXPECT_EQ(choices[1], (CodexModelChoice{"c", "c", "", {}, INT64_MAX}));
  EXPECT_EQ(choices[2], (CodexModelChoice{"d", "D", "dee", {}, INT64_MAX}));
  // "models" must be a list and the cache an object; any other shape gives no choices.
  EXPECT_TRUE(codex_model_choices(Json::parse(R"({"models": {}})")).empty());
  EXPECT_TRUE(codex_model_choices(Json::array()).empty());
}

TEST(CodexConfig, HomeFolder) {
  ScopedEnv env;
  env.isolate("/usr/bin").set("CODEX_HOME", "/tmp/cx");
  EXPECT_EQ(codex_home(), "/tmp/cx");
  // An empty CODEX_HOME counts as unset, so HOME decides. Without either there is no folder.
  env.set("CODEX_HOME", "").set("HOME", "/home/u");
  EXPECT_EQ(codex_home(), "/home/u/.codex");
  env.unset("HOME");
  EXPECT_EQ(codex_home(), std::nullopt);
  EXPECT_EQ(codex_chats_dir("/data"), "/data/chats/codex");
}

TEST(CodexConfig, CapabilitiesFromTheFixtureHome) {
  const Json config = codex_config(fixtures() + "/codex-home");
  EXPECT_EQ(config["commands"], Json::array());
  EXPECT_EQ(config["effort"], "high");
  EXPECT_EQ(config["sandbox"], "workspace-write");
  const Json& models = config["models"];
  // The default entry comes first, followed by the four models from the cache.
  ASSERT_EQ(models.size(), 5u);
  // Compared as text, so the order of the keys is checked too.
  EXPECT_EQ(models[0].dump(),
            R"({"description":"GPT-5 Codex · the model your Codex config sets","displayName":"Default",)"
            R"("supportedEffortLevels":["low","medium","high"],"value":"default"})");
  std::vector<std::string> order;
  for (const auto& model : models) order.push_back(model["value"]);
  EXPECT_EQ(order, (std::vector<std::string>{"default", "gpt-5-codex", "gpt-5", "gpt-5-mini", "experimental"}));
  EXPECT_EQ(models[1]["description"], "GPT-5 Codex · Tuned for coding");
  // With nothing further to say about the model, the description is the name alone, without the
  // separator.
  EXPECT_EQ(models[3]["description"], "gpt-5-mini");
  EXPECT_EQ(models[3]["displayName"], "gpt-5-mini");
  EXPECT_EQ(models[2]["supportedEffortLevels"], Json::array({"low", "high"}));
}

TEST(CodexConfig, DefaultsWithoutFilesAndOddValues) {
  const Json none = codex_config(std::nullopt);
  EXPECT_EQ(none.dump(),
            R"({"commands":[],"effort":null,"models":[{"description":"Default model · the one Codex picks",)"
            R"("displayName":"Default","value":"default"}],"sandbox":null})");
  zolt::test::TempDir home;
  // The unquoted gpt-x is accepted as a model name, while "very high" and "full" are not known
  // values and become null.
  home.write("config.toml", "model = gpt-x\nmodel_reasoning_effort = very high\nsandbox_mode = \"full\"\n");
  // A cache that does not parse leaves only the default entry, as if there were no cache.
  home.write("models_cache.json", "{not json");
  const Json odd = codex_config(home.path());
  EXPECT_EQ(odd["effort"], nullptr);
  EXPECT_EQ(odd["sandbox"], nullptr);
  EXPECT_EQ(odd["models"].size(), 1u);
  EXPECT_EQ(odd["models"][0]["description"], "gpt-x · the model your Codex config sets");
  // The model is named but not in the cache, so the key is present with null: its levels are
  // unknown.
  EXPECT_TRUE(odd["models"][0]["supportedEffortLevels"].is_null());
  // A name with a space is refused, which gives the same entry as having no model set, without the
  // levels key.
  home.write("config.toml", "model = \"bad model\"\n");
  EXPECT_FALSE(codex_config(home.path())["models"][0].contains("supportedEffortLevels"));
}

TEST(CodexConfig, ModeAndEffortSettings) {
  const auto& codex = *agent_spec("codex");
  // Gives the bare sandbox value, without the --sandbox= option that the catalogue puts before it.
  EXPECT_EQ(codex_mode_settings(codex, AgentMode::Plan), std::pair(std::optional<std::string>("read-only"), codex.plan_note));
  EXPECT_EQ(codex_mode_settings(codex, AgentMode::Auto),
            std::pair(std::optional<std::string>("workspace-write"), std::optional<std::string>()));
  EXPECT_EQ(codex_mode_settings(codex, std::nullopt), std::pair(std::optional<std::string>(), std::optional<std::string>()));
  EXPECT_EQ(codex_mode_settings(*agent_spec("gemini"), AgentMode::Plan).first, std::nullopt);
  // Likewise only the part after the last equals sign of the catalogue's --config argument.
  EXPECT_EQ(codex_effort_value(codex, ReasoningEffort::XHigh), "xhigh");
  EXPECT_EQ(codex_effort_value(*agent_spec("aider"), ReasoningEffort::Low), std::nullopt);
  // Blank text counts as no value, while other text is returned untrimmed. With true as the second
  // argument even "a" gives none.
  EXPECT_EQ(non_blank(std::string("  "), false), std::nullopt);
  EXPECT_EQ(non_blank(std::string(" a "), false), " a ");
  EXPECT_EQ(non_blank(std::string("a"), true), std::nullopt);
}

}  // namespace
}  // namespace zolt::agents
