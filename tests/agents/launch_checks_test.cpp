/*
 * Tests the small decisions taken before an agent is started: whether a worktree is still listed,
 * how folder errors are worded, what a hook token looks like, which environment variables are
 * withheld, and which conversation ids a start uses. Most are plain calls with literal input; only
 * the worktree test touches the disk. The conversation plan is driven by a table, with a callback
 * standing for the question whether the transcript still exists. That callback may be called only
 * when resuming with a known id.
 */
#include "agent_launch/launch_checks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "agent_launch/conversation_plan.h"
#include "agent_launch/launch_environment.h"
#include "agent_launch/launch_preparation.h"
#include "support/temp_dir.h"

namespace zolt::agent_launch {
namespace {

using agents::ConversationPresence;
using agents::LaunchOutcome;

TEST(LaunchChecksTest, WorktreeListedComparesCanonicalPathsExactlyAndTheBranch) {
  test::TempDir dir;
  // Canonical first, because the temporary folder may itself lie behind a link.
  const std::string real = std::filesystem::canonical(dir.path()).string() + "/wt";
  std::filesystem::create_directory(real);
  std::filesystem::create_directory_symlink(real, dir.path() + "/link");
  // The main and gone folders are never created, so entries that cannot be resolved must not end
  // the search.
  const std::vector<git::GitWorktreeEntry> entries = {
      {dir.path() + "/main", std::string("main"), false},
      {dir.path() + "/link", std::string("zolt/a/agent-1"), false},
      {dir.path() + "/gone", std::nullopt, false},
  };
  EXPECT_TRUE(worktree_listed(entries, real, "zolt/a/agent-1"));  // listed through a link
  EXPECT_FALSE(worktree_listed(entries, real, "zolt/a/agent-2"));
  // The listed path is a prefix of this one, which must not be enough.
  EXPECT_FALSE(worktree_listed(entries, real + "x", "zolt/a/agent-1"));
  // Names differing only in case are different folders here.
  std::string upper = real;
  upper.back() = 'T';
  EXPECT_FALSE(worktree_listed(entries, upper, "zolt/a/agent-1"));
  // A detached worktree has no branch, and that must not equal an empty branch name.
  EXPECT_FALSE(worktree_listed({{dir.path() + "/detached", std::nullopt, false}}, dir.path() + "/detached", ""));
}

TEST(LaunchChecksTest, TeammateFolderErrors) {
  EXPECT_EQ(not_a_repository_error(), AppError::invalid_input("the open folder is not a git repository"));
  // Only a not-found error is reworded, to name the teammate and the relative folder; the
  // outside-workspace error below passes unchanged.
  EXPECT_EQ(teammate_folder_error("Ada", "web/app", AppError::not_found("/x/web/app")),
            AppError::not_found("Ada's folder web/app does not exist in this workspace"));
  EXPECT_EQ(teammate_folder_error("Ada", "../x", AppError::outside_workspace("/x")), AppError::outside_workspace("/x"));
  EXPECT_EQ(teammate_worktree_folder_error("Ada", "web"),
            AppError::not_found("Ada's folder web does not exist in the worktree"));
}

TEST(LaunchChecksTest, SmallTexts) {
  // No ids give an empty text, while a filled note brings its own leading separator, so a caller
  // can append either.
  EXPECT_EQ(memory_ids_note({}), "");
  EXPECT_EQ(memory_ids_note({3, 17}), "; memory entries 3, 17");
  const auto& claude = *agents::agent_spec("claude");
  composer::Teammate ada;
  ada.name = "Ada";
  // With a teammate present the second argument has no effect.
  EXPECT_EQ(agent_label(ada, "ignored", claude), "Ada (" + claude.name + ")");
  EXPECT_EQ(agent_label(std::nullopt, claude.name, claude), claude.name);
}

TEST(LaunchChecksTest, HookTokensAreFreshVersion4UuidsWithoutHyphens) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    const std::string token = new_hook_token();
    // Fatal, because the checks below index into the token.
    ASSERT_EQ(token.size(), 32u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
    // In a hyphenated UUID the version digit is at index 14 and the variant digit at 19. Without
    // the two and three hyphens before them they move to 12 and 16.
    EXPECT_EQ(token[12], '4') << token;
    EXPECT_NE(std::string("89ab").find(token[16]), std::string::npos) << token;
    seen.insert(token);
  }
  EXPECT_EQ(seen.size(), 20u);
}

TEST(LaunchChecksTest, TheProgramsOwnVariablesAreRemoved) {
  // The prefix must start the name, so XZOLT_Y stays. An empty value, or an entry with no equals
  // sign, is still removed. The changes keep the order of the input.
  const auto changes =
      program_variables_removed({"PATH=/bin", "ZOLT_DATA_DIR=/d", "ZOLT_X=", "XZOLT_Y=1", "HOME=/h", "ZOLT_EMPTY"});
  const std::vector<terminals::EnvChange> expected = {
      {"ZOLT_DATA_DIR", std::nullopt}, {"ZOLT_X", std::nullopt}, {"ZOLT_EMPTY", std::nullopt}};
  EXPECT_EQ(changes, expected);
}

// The conversation table: what resuming, copying and a vanished transcript make of the ids.
TEST(ConversationPlanTest, EveryRowOfTheTable) {
  const auto& claude = *agents::agent_spec("claude");
  const std::string given = "11111111-2222-4333-8444-555555555555";
  struct Row {
    const char* what;
    bool resume;
    bool with_id;
    ConversationPresence presence;
    bool fork;
    // "new", "new2", "given" or "" (none) for each id; the expected switches and outcome.
    std::string conversation, session;
    bool resume_out, fork_out;
    std::string prepared;
    std::optional<LaunchOutcome> outcome;
  };
  const auto yes = ConversationPresence::Yes;
  // A fresh start ignores the given id and makes a new one. When the transcript is gone, resume is
  // switched off but the given id is kept, so the new session runs under the old id; a copy of it
  // gets a new id instead. CannotTell is treated like Yes. In rows that do not resume by id the
  // presence value is never read.
  const std::vector<Row> rows = {
      {"fresh start", false, true, yes, false, "new", "", false, false, "new", std::nullopt},
      {"copy without resume", false, false, yes, true, "new", "new2", false, true, "new2", std::nullopt},
      {"resume last", true, false, yes, false, "", "", true, false, "", std::nullopt},
      {"copy of last", true, false, yes, true, "", "new", true, true, "new", std::nullopt},
      {"resume by id", true, true, yes, false, "given", "", true, false, "given", LaunchOutcome::SameSession},
      {"resume, cannot tell", true, true, ConversationPresence::CannotTell, false, "given", "", true, false, "given",
       LaunchOutcome::SameSession},
      {"copy by id", true, true, yes, true, "given", "new", true, true, "new", LaunchOutcome::NewWithHistory},
      {"transcript gone", true, true, ConversationPresence::No, false, "given", "", false, false, "given",
       LaunchOutcome::SameSession},
      {"copy of a gone transcript", true, true, ConversationPresence::No, true, "new", "", false, false, "new",
       LaunchOutcome::NewWithoutState},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    bool asked = false;
    const auto plan =
        plan_conversation(claude, row.resume, row.with_id ? std::optional(given) : std::nullopt, row.fork, [&] {
          asked = true;
          return row.presence;
        });
    // The transcript is looked up exactly when there is an id to resume, also when the result is a
    // copy.
    EXPECT_EQ(asked, row.resume && row.with_id);
    // Fresh ids are distinct UUIDs; name them in order of appearance.
    std::map<std::string, std::string> names{{given, "given"}};
    auto name = [&](const std::optional<std::string>& id) -> std::string {
      if (!id) return "";
      if (!names.contains(*id)) {
        EXPECT_EQ(id->size(), 36u) << *id;
        // The right side is evaluated before names[*id] inserts, so the size is 1 for the first
        // fresh id, when only the given one is present.
        names[*id] = names.size() == 1 ? "new" : "new2";
      }
      return names[*id];
    };
    // These calls must stay in this order, since names are handed out at first sight: the
    // conversation id is named before the session id.
    EXPECT_EQ(name(plan.conversation_id), row.conversation);
    EXPECT_EQ(name(plan.session_id), row.session);
    EXPECT_EQ(name(plan.prepared_id), row.prepared);
    EXPECT_EQ(plan.resume, row.resume_out);
    EXPECT_EQ(plan.fork, row.fork_out);
    EXPECT_EQ(plan.outcome, row.outcome);
  }
}

TEST(ConversationPlanTest, AgentsWithoutASessionOptionGetNoNewIds) {
  const auto& codex = *agents::agent_spec("codex");
  ASSERT_FALSE(codex.session_id_flag);
  // Fails the test if called. ADD_FAILURE does not return, so the lambda can still give back a
  // value.
  const auto never = []() -> ConversationPresence {
    ADD_FAILURE() << "asked";
    return ConversationPresence::CannotTell;
  };
  // The given id is dropped and none is made, because this agent has no option to receive one.
  const auto fresh = plan_conversation(codex, false, std::string("abc"), false, never);
  EXPECT_FALSE(fresh.conversation_id);
  EXPECT_FALSE(fresh.prepared_id);
  // The plan itself does not refuse the copy; for codex that is left to agent_command_args. The id
  // is passed on as it is, without a check of its form.
  const auto copy =
      plan_conversation(codex, true, std::string("abc"), true, [] { return ConversationPresence::CannotTell; });
  EXPECT_EQ(copy.conversation_id, "abc");
  EXPECT_FALSE(copy.session_id);
  EXPECT_FALSE(copy.prepared_id);
  EXPECT_EQ(copy.outcome, LaunchOutcome::NewWithHistory);
}

}  // namespace
}  // namespace zolt::agent_launch
