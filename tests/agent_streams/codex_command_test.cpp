// The argument list of one `codex exec` turn and the prompt it reads.
#include "agent_streams/codex_command.h"

#include <gtest/gtest.h>

namespace zolt::agent_streams {
namespace {

using Args = std::vector<std::string>;

// With nothing set, only the fixed arguments are left. The closing "-" tells codex exec to read
// the prompt from standard input, so the prompt itself never appears in the list.
TEST(CodexCommand, FirstTurnOfABareSession) {
  EXPECT_EQ(codex_exec_args({}, std::nullopt, {}),
            (Args{"exec", "--json", "--skip-git-repo-check", "--config=approval_policy=\"never\"", "-"}));
}

// The whole vector is compared, so order counts: the thread id follows resume, both images share
// one comma-joined argument, and extra_args come after the built-in options but before "-".
TEST(CodexCommand, EverySettingInItsPlace) {
  CodexSettings settings{.model = "gpt-5",
                         .reasoning_effort = "high",
                         .sandbox_mode = "workspace-write",
                         .extra_args = {"--oss", "--profile=x"}};
  EXPECT_EQ(codex_exec_args(settings, "0199a1b2-0000-4000-8000-000000000001", {"/c/one.png", "/c/two.jpg"}),
            (Args{"exec", "resume", "0199a1b2-0000-4000-8000-000000000001", "--image=/c/one.png,/c/two.jpg", "--json",
                  "--skip-git-repo-check", "--model=gpt-5", "--config=model_reasoning_effort=high",
                  "--config=sandbox_mode=\"workspace-write\"", "--config=approval_policy=\"never\"", "--oss",
                  "--profile=x", "-"}));
}

TEST(CodexCommand, ImagePathsAreTextWithBadBytesReplaced) {
  // The byte 0xFF can't occur in UTF-8, so U+FFFD (EF BF BD) takes its place. With no thread id,
  // the image argument directly follows exec, at index 1.
  auto args = codex_exec_args({}, std::nullopt, {std::string("/c/a\xff.png")});
  EXPECT_EQ(args[1], "--image=/c/a\xEF\xBF\xBD.png");
}

TEST(CodexCommand, PromptWithAndWithoutPreamble) {
  EXPECT_EQ(codex_prompt({}, "fix it"), "fix it");
  EXPECT_EQ(codex_prompt({.prompt_preamble = "[Plan mode] Plan."}, "fix it"), "[Plan mode] Plan.\n\nfix it");
}

}  // namespace
}  // namespace zolt::agent_streams
