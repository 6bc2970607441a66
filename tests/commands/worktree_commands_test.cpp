/*
 * Drives the worktree commands by name with JSON arguments against a real git repository, using ok
 * for calls that must succeed and fails for calls that must be refused with a given error kind.
 * One test covers the trust gate, one follows worktrees from creation through integration to
 * removal, and one repeats the start of that path in separate processes. Steps within a test build
 * on each other: trust comes before creation, collection before integration, and the audit rows
 * are read at the end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/process.h"
#include "commands/commands.h"
#include "core/dispatcher.h"
#include "platform/runtime.h"
#include "platform/state_store.h"
#include "store/audit.h"
#include "store/database.h"
#include "support/command_harness.h"
#include "support/git_repo.h"

namespace zolt::commands {
namespace {

// Calls the worktree commands through the dispatcher, with a workspace open on a real repository.
class WorktreeCommandsTest : public ::testing::Test, public test::CommandHarness {
 protected:
  // The base commit matters later: its a.txt is the "original" side that worktree_file returns,
  // and the text that the edits to line one collide over.
  WorktreeCommandsTest() {
    repo.write("a.txt", "one\ntwo\n");
    repo.commit_all("base");
    open_workspace({repo.path()});
  }

  void trust() { ok("workspace_trust_set", {{"trusted", true}}); }
  // A null mission starts a new one, whose id comes back as missionId; passing that id to a later
  // call puts the new worktree in the same mission.
  Json create(const std::string& owner, Json mission = nullptr) {
    return ok("worktree_create",
              {{"missionId", mission}, {"owner", owner}, {"objective", "try it"}, {"allowUncommitted", false}});
  }
  // Replaces the whole file and leaves the change uncommitted. The temporary stream closes at the
  // end of the statement, so the content is on disk before the next command runs.
  void write(const Json& worktree, const std::string& name, const std::string& content) {
    std::ofstream(worktree["path"].get<std::string>() + "/" + name) << content;
  }

  test::GitRepo repo;
};

// Trust is checked on each call, not just at creation: a worktree made while the folder was
// trusted becomes unreachable once trust is withdrawn.
TEST_F(WorktreeCommandsTest, RunOnlyInATrustedFolder) {
  const std::string refusal = "trust this folder to use source control";
  EXPECT_EQ(fails("worktree_check", {}, "Conflict"), refusal);
  EXPECT_EQ(fails("worktree_list", {}, "Conflict"), refusal);
  EXPECT_EQ(fails("worktree_prune", {}, "Conflict"), refusal);
  trust();
  const Json w = create("agent");
  ok("workspace_trust_set", {{"trusted", false}});
  // The ids are real and the arguments well formed, so the refusal comes from missing trust and
  // not from a failed lookup.
  for (const auto& [name, args] : std::vector<std::pair<std::string, Json>>{
           {"worktree_collect", {{"id", w["id"]}}},
           {"worktree_diff", {{"id", w["id"]}}},
           {"worktree_file", {{"id", w["id"]}, {"path", "a.txt"}}},
           {"worktree_remove", {{"id", w["id"]}, {"force", true}}},
           {"worktree_conflicts", {{"missionId", w["missionId"]}}},
           {"worktree_integrate", {{"missionId", w["missionId"]}, {"ids", {w["id"]}}}},
           {"worktree_verify",
            {{"target", "worktree"}, {"id", w["id"]}, {"command", "touch ran"}, {"timeoutSecs", 10}}},
       }) {
    EXPECT_EQ(fails(name, args, "Conflict"), refusal) << name;
  }
  // The verify command would have created this file, so its absence shows that the refusal came
  // before the command was run.
  EXPECT_FALSE(std::filesystem::exists(w["path"].get<std::string>() + "/ran"));
  // Without a workspace the repository's own trust decides.
  state->workspace.reset();
  EXPECT_EQ(fails("worktree_diff", {{"id", w["id"]}}, "Conflict"), refusal);
  {
    // The block limits how long the connection is held, so that the next command can use the
    // database.
    auto connection = state->db->lock();
    // REPLACE matters because the earlier trust calls may already have left a row for this path.
    auto statement =
        connection->prepare("INSERT OR REPLACE INTO workspace_trust (path, trusted, updated_ms) VALUES (?1, 1, 0)");
    ASSERT_TRUE(statement);
    ASSERT_TRUE(statement->bind(1, w["repoRoot"].get<std::string>()));
    ASSERT_TRUE(statement->run());
  }
  EXPECT_EQ(ok("worktree_diff", {{"id", w["id"]}})["files"], 0);
  // This command takes no worktree id from which a repository could be found, so it still needs an
  // open workspace.
  EXPECT_EQ(fails("worktree_check", {}, "NoWorkspace"), "no workspace is open");
}

TEST_F(WorktreeCommandsTest, TheWholeRoadThroughTheDispatcher) {
  trust();
  const Json check = ok("worktree_check");
  EXPECT_EQ(check["uncommittedCount"], 0);
  EXPECT_TRUE(check["unavailable"].is_null());
  const Json w1 = create("one");
  const Json w2 = create("two", w1["missionId"]);
  const Json w3 = create("three", w1["missionId"]);
  // w1 and w3 both rewrite line one of a.txt while w2 only adds b.txt, so of the three possible
  // pairs just w1 and w3 overlap.
  write(w1, "a.txt", "ONE\ntwo\n");
  write(w2, "b.txt", "bee\n");
  write(w3, "a.txt", "THREE\ntwo\n");
  for (const auto* w : {&w1, &w2, &w3}) {
    const Json snapshot = ok("worktree_collect", {{"id", (*w)["id"]}});
    EXPECT_EQ(snapshot["files"].size(), 1u);
  }
  const Json conflicts = ok("worktree_conflicts", {{"missionId", w1["missionId"]}});
  EXPECT_EQ(conflicts["pairs"], Json::parse(R"([{"a":")" + w1["id"].get<std::string>() + R"(","b":")" +
                                            w3["id"].get<std::string>() + R"(","files":["a.txt"]}])"));
  EXPECT_EQ(fails("worktree_integrate", {{"missionId", w1["missionId"]}, {"ids", Json::array()}}, "InvalidInput"),
            "invalid input: choose at least one worktree to integrate");
  // 65 is one past the limit. The ids are made up and identical, yet the error concerns the count,
  // so the count is checked before the ids are.
  EXPECT_EQ(fails("worktree_integrate", {{"missionId", w1["missionId"]}, {"ids", std::vector<std::string>(65, "abcd")}},
                  "InvalidInput"),
            "invalid input: at most 64 worktrees per integration");
  // w1 and w2 go in; w3 then meets the line w1 already changed. A conflict is reported in the
  // result and does not fail the call.
  const Json integrated =
      ok("worktree_integrate", {{"missionId", w1["missionId"]}, {"ids", {w1["id"], w2["id"], w3["id"]}}});
  EXPECT_EQ(integrated["integrated"].size(), 2u);
  EXPECT_EQ(integrated["conflicts"].size(), 1u);
  // Compares key order too, so the reply must keep insertion order; sorted keys would put
  // "conflicts" first.
  std::vector<std::string> keys;
  for (const auto& [key, value] : integrated.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"missionId", "reviewBranch", "reviewCommit", "reviewPath", "integrated",
                                            "skipped", "conflicts"}));

  const Json list = ok("worktree_list");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]["present"], true);
  EXPECT_EQ(list[0]["changes"].size(), 1u);
  const Json missions = ok("worktree_missions");
  ASSERT_EQ(missions.size(), 1u);
  EXPECT_EQ(missions[0]["reviewPresent"], true);
  EXPECT_EQ(missions[0]["objective"], "try it");

  const Json diff = ok("worktree_diff", {{"id", w1["id"]}});
  EXPECT_EQ(diff["files"], 1);
  EXPECT_NE(diff["text"].get<std::string>().find("+ONE"), std::string::npos);
  EXPECT_EQ(ok("worktree_file", {{"id", w1["id"]}, {"path", "a.txt"}}),
            (Json{{"path", "a.txt"}, {"original", "one\ntwo\n"}, {"modified", "ONE\ntwo\n"}}));

  // For the review target the id is a mission's, not a worktree's. The command passes only if the
  // branch holds both w2's b.txt and w1's ONE, and the padding spaces must do no harm.
  const Json passed = ok("worktree_verify", {{"target", "review"},
                                             {"id", w1["missionId"]},
                                             {"command", "  test -f b.txt && grep -q ONE a.txt  "},
                                             {"timeoutSecs", 10}});
  EXPECT_EQ(passed["passed"], true);
  EXPECT_EQ(passed["exitCode"], 0);
  // A command that exits non-zero is still a successful call; the outcome is in passed and
  // exitCode.
  const Json failed =
      ok("worktree_verify", {{"target", "worktree"}, {"id", w2["id"]}, {"command", "exit 1"}, {"timeoutSecs", 10}});
  EXPECT_EQ(failed["passed"], false);
  EXPECT_EQ(failed["exitCode"], 1);
  const std::string bad_target =
      fails("worktree_verify", {{"target", "other"}, {"id", w2["id"]}, {"command", "true"}, {"timeoutSecs", 10}}, "");
  EXPECT_NE(bad_target.find("unknown variant `other`"), std::string::npos) << bad_target;
  const Json other_mission = create("four");
  EXPECT_EQ(fails("worktree_verify",
                  {{"target", "review"}, {"id", other_mission["missionId"]}, {"command", "true"}, {"timeoutSecs", 10}},
                  "Conflict"),
            "nothing has been integrated into the review branch yet");

  // w3's edit to a.txt was already collected, so only late.txt counts as unsaved: one change, not
  // two.
  write(w3, "late.txt", "late");
  EXPECT_EQ(fails("worktree_remove", {{"id", w3["id"]}, {"force", false}}, "Conflict"),
            "three has 1 uncommitted change that no snapshot holds (late.txt); collect it first, or remove it anyway "
            "and lose it");
  EXPECT_EQ(ok("worktree_remove", {{"id", w3["id"]}, {"force", true}}),
            (Json{{"id", w3["id"]}, {"branchDeleted", true}, {"branchKept", nullptr}}));
  // Deleting the directory by hand leaves the record behind for prune to clear. Four worktrees
  // were created, w3 was removed and w2 is pruned, which leaves two.
  std::filesystem::remove_all(w2["path"].get<std::string>());
  EXPECT_EQ(ok("worktree_prune"), 1);
  EXPECT_EQ(ok("worktree_list").size(), 2u);

  const auto actions = audit_rows();
  // Matches the first and last fields of a row and ignores those between.
  auto audited = [&](const std::string& action, const std::string& detail) {
    return std::any_of(actions.begin(), actions.end(), [&](const std::string& row) {
      return row.starts_with(action + "|") && row.ends_with("|" + detail);
    });
  };
  for (const std::string action :
       {"worktree.create", "worktree.collect", "worktree.integrate", "worktree.verify", "worktree.remove"}) {
    EXPECT_TRUE(std::any_of(actions.begin(), actions.end(), [&](const std::string& row) {
      return row.starts_with(action + "|");
    })) << action;
  }
  EXPECT_TRUE(audited("worktree.integrate", "2 integrated, 0 skipped, 1 with conflicts"));
  EXPECT_TRUE(audited("worktree.remove", "forced"));
}

// Each invoke is a new process, so trust and worktrees reach the next call only through what is
// stored on disk.
TEST_F(WorktreeCommandsTest, ThroughTheInvokeTool) {
  auto invoke = [&](const std::string& command, const std::string& args) {
    base::SpawnOptions options;
    options.argv = {ZOLT_BINARY_DIR "/tests/tools/zolt-invoke",
                    "--data-dir",
                    data.path(),
                    "--workspace",
                    repo.path(),
                    command,
                    args};
    auto run = base::run_capture(options, 60'000);
    // The lambda returns a value, which rules out ASSERT here; a failed launch is recorded and an
    // empty result is returned.
    EXPECT_TRUE(run);
    return run.value_or(base::CapturedRun{});
  };
  EXPECT_EQ(invoke("worktree_check", "{}").status.code, 1) << "not trusted yet";
  ASSERT_EQ(invoke("workspace_trust_set", R"({"trusted":true})").status.code, 0);
  // Unlike the create helper, this leaves out missionId and objective, so both must be optional.
  const auto created = invoke("worktree_create", R"({"owner":"Tool agent","allowUncommitted":false})");
  ASSERT_EQ(created.status.code, 0) << created.out << created.err;
  const Json row = Json::parse(created.out);
  EXPECT_EQ(row["owner"], "Tool agent");
  EXPECT_EQ(row["state"], "active");
  const auto listed = invoke("worktree_list", "{}");
  ASSERT_EQ(listed.status.code, 0) << listed.out;
  EXPECT_EQ(Json::parse(listed.out)[0]["id"], row["id"]);
}

}  // namespace
}  // namespace zolt::commands
