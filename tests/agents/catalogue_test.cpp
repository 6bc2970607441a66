/*
 * Covers the agent knowledge that needs no program to be run: the fixed catalogue with its mode
 * and effort arguments, the folders searched for a program, the search itself, and the parsing of
 * a mode or effort from a command's JSON arguments. The folder tests set their variables through
 * ScopedEnv, so the expected lists do not depend on the machine.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "agent_test_env.h"
#include "agents/agent_mode.h"
#include "agents/agent_spec.h"
#include "support/temp_dir.h"

namespace zolt::agents {
namespace {

using test::ScopedEnv;

// The order matters beyond this test: detection reports agents in catalogue order, and its tests
// pick them by index.
TEST(Catalogue, SevenAgentsInOrderLookedUpByExactId) {
  std::vector<std::string> ids;
  for (const auto& spec : agent_catalogue()) ids.push_back(spec.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"claude", "codex", "gemini", "cursor-agent", "opencode", "copilot", "aider"}));
  // Ids are neither trimmed nor case-folded, and an empty id finds nothing.
  for (const char* id : {"Claude", " claude", "", "claude "}) EXPECT_EQ(agent_spec(id), nullptr) << id;
  ASSERT_NE(agent_spec("cursor-agent"), nullptr);
  // Compares addresses: the lookup points into the catalogue itself and makes no copy.
  EXPECT_EQ(agent_spec("cursor-agent"), &agent_catalogue()[3]);
  for (const auto& spec : agent_catalogue()) EXPECT_EQ(spec.version_args, std::vector<std::string>{"--version"});
}

TEST(Catalogue, OnlyClaudeAndCodexHaveModesAndEfforts) {
  for (const auto& spec : agent_catalogue()) {
    const bool rich = spec.id == "claude" || spec.id == "codex";
    EXPECT_EQ(spec.mode_args.has_value(), rich) << spec.id;
    EXPECT_EQ(spec.effort.has_value(), rich) << spec.id;
    // Their help is read too for the options they take: a bare version number is their version line.
    const bool help_read = rich || spec.id == "gemini" || spec.id == "opencode";
    EXPECT_EQ(spec.version_marker.has_value(), help_read) << spec.id;
    if (!rich) {
      // An agent without modes gives null here, not an empty list.
      EXPECT_EQ(spec.mode_arg_list(AgentMode::Manual), nullptr);
    }
  }
  const auto& codex = *agent_spec("codex");
  // Manual and Plan start codex with the same arguments, so the plan note is all that tells the
  // two apart. Claude has a plan mode of its own and gets no note.
  EXPECT_EQ(*codex.mode_arg_list(AgentMode::Manual), *codex.mode_arg_list(AgentMode::Plan));
  EXPECT_EQ(codex.effort_arg(ReasoningEffort::XHigh), "--config=model_reasoning_effort=xhigh");
  EXPECT_EQ(agent_spec("claude")->effort_arg(ReasoningEffort::High), "--effort=high");
  const auto plan = mode_args(codex, AgentMode::Plan);
  EXPECT_EQ(plan.args, (std::vector<std::string>{"--sandbox=read-only", "--ask-for-approval=untrusted"}));
  EXPECT_EQ(plan.note, codex.plan_note);
  EXPECT_EQ(mode_args(codex, AgentMode::Manual).note, std::nullopt);
  EXPECT_EQ(mode_args(*agent_spec("claude"), AgentMode::Plan).note, std::nullopt);
  // For an agent without modes the result is an empty argument list, not a failure.
  EXPECT_TRUE(mode_args(*agent_spec("aider"), AgentMode::Auto).args.empty());
  EXPECT_EQ(agent_spec("aider")->prompt_style.kind, PromptStyle::Kind::None);
  EXPECT_EQ(agent_spec("gemini")->prompt_style.option, "--prompt-interactive");
}

TEST(SearchDirs, PathEntriesThenHomeFolders) {
  ScopedEnv env;
  // The empty entries, between the two colons and after the last one, and the relative folder are
  // dropped. The others keep their order and come before the home folders.
  env.isolate("/usr/bin::relative/bin:/opt/x/bin:").set("HOME", "/home/ann");
  EXPECT_EQ(agent_search_dirs(),
            (std::vector<std::string>{"/usr/bin", "/opt/x/bin", "/home/ann/.local/bin", "/home/ann/.cargo/bin",
                                      "/home/ann/scoop/shims", "/home/ann/.bun/bin"}));
}

TEST(SearchDirs, UnsetPathGivesOnlyHomeFoldersAndUserProfileWins) {
  ScopedEnv env;
  // isolate sets PATH to an empty string, so it is unset again to test a missing variable. With
  // both home variables set, no folder under HOME is listed.
  env.isolate("").unset("PATH").set("HOME", "/home/ann").set("USERPROFILE", "/profile");
  // These two add folders of their own after the home ones. The test above leaves them unset and
  // gets none.
  env.set("APPDATA", "/appdata").set("LOCALAPPDATA", "/local");
  EXPECT_EQ(agent_search_dirs(),
            (std::vector<std::string>{"/profile/.local/bin", "/profile/.cargo/bin", "/profile/scoop/shims",
                                      "/profile/.bun/bin", "/appdata/npm", "/local/Microsoft/WinGet/Links",
                                      "/local/Programs/cursor-agent"}));
}

TEST(FindProgram, FirstRegularFileInFolderOrderWithoutExecuteTest) {
  zolt::test::TempDir dir;
  dir.write("a/tool/keep", "");  // a folder named like the program is not a program
  const auto plain = dir.write("b/tool", "not executable");
  dir.write("c/tool", "");
  // The missing folder is skipped, a/tool is a folder, and b/tool wins over c/tool by order. Its
  // lack of execute permission does not matter here; it shows up when the version probe tries to
  // run it.
  EXPECT_EQ(find_program("tool", {dir / "missing", dir / "a", dir / "b", dir / "c"}), plain);
  EXPECT_EQ(find_program("tool", {"relative", dir / "none"}), std::nullopt);
  // A full path is answered as it stands, whatever the folder, but the next line shows that an
  // empty folder list still finds nothing.
  EXPECT_EQ(find_program(plain, {"/anything"}), plain);
  EXPECT_EQ(find_program(plain, {}), std::nullopt);
}

TEST(ModeArgs, StringOrSingleKeyMapAbsentOrNull) {
  EXPECT_EQ(parse_mode_arg(Json{{"mode", "editAuto"}}).value(), AgentMode::EditAuto);
  // The second accepted spelling: a map whose one key is the mode and whose value is null.
  EXPECT_EQ(parse_mode_arg(Json{{"mode", Json{{"plan", nullptr}}}}).value(), AgentMode::Plan);
  // The outer value says that parsing succeeded, the empty inner one that no mode was chosen. Null
  // and a missing key are treated alike.
  EXPECT_EQ(parse_mode_arg(Json{{"mode", nullptr}}).value(), std::nullopt);
  EXPECT_EQ(parse_mode_arg(Json::object()).value(), std::nullopt);
  EXPECT_EQ(parse_effort_arg(Json{{"effort", "xhigh"}}).value(), ReasoningEffort::XHigh);
  EXPECT_EQ(parse_effort_arg(Json{{"effort", "extreme"}}).error(),
            "unknown variant `extreme`, expected one of `low`, `medium`, `high`, `xhigh`, `max`");
  EXPECT_EQ(parse_mode_arg(Json{{"mode", 3}}).error(), "invalid type: integer `3`, expected string or map");
  // A map must name exactly one mode and hold nothing under it.
  for (const Json& map : {Json{{"plan", nullptr}, {"auto", nullptr}}, Json::object(), Json{{"plan", 1}}}) {
    // Two keys, no key and a value that is not null all get the same message.
    EXPECT_EQ(parse_mode_arg(Json{{"mode", map}}).error(), "invalid type: map, expected map with a single key")
        << map.dump();
    EXPECT_EQ(parse_effort_arg(Json{{"effort", map}}).error(), "invalid type: map, expected map with a single key")
        << map.dump();
  }
}

}  // namespace
}  // namespace zolt::agents
