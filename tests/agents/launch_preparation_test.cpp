/*
 * Checks how a launch request becomes either a prepared launch or an error naming what is wrong.
 * The fixture supplies a throwaway workspace, database and program folder. Each test fills in a
 * request, may change that shared state through teammates, notes, worktrees or cached flag checks,
 * and passes the request to prepare. The prepared result carries the program, folder, label,
 * options and memory notes. The last test hands it on to the calls that record the run and link
 * the worktree to a session.
 */
#include "agent_launch/launch_preparation.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "agents/launch_fixture.h"
#include "agents/transcript.h"
#include "plugins/memory_entry.h"

namespace zolt::agent_launch {
namespace {

namespace fs = std::filesystem;

// The fixture state is a second base, so it is built before the constructor body installs claude
// into it. GoogleTest makes a new object for each test, so notes, teammates and worktrees do not
// carry over from one test to the next.
class LaunchPreparationTest : public ::testing::Test, public test::LaunchFixture {
 protected:
  LaunchPreparationTest() { install("claude"); }

  // Takes the request by value and moves only that copy, so a test can change its own request and
  // prepare it again.
  Result<PreparedLaunch> prepare(AgentLaunchRequest request) {
    return prepare_agent_launch(*state, std::move(request));
  }
  static AgentLaunchRequest agent(const std::string& id) {
    AgentLaunchRequest request;
    request.agent_id = id;
    return request;
  }
  // Passes on nothing but the id. The folder and branch have to be found by the preparation
  // itself, which is what the worktree tests depend on.
  static AgentLaunchRequest in_worktree(const Json& worktree) {
    auto request = agent("claude");
    request.worktree_id = worktree["id"].get<std::string>();
    return request;
  }
  // Replaces the whole cached list with a single claude entry, under the lock that guards it. A
  // later call therefore drops the earlier flag check instead of adding to it.
  void cache_flag_check(const agents::FlagCheck& check) {
    agents::AgentDetection detection;
    detection.id = "claude";
    detection.flag_check = check;
    std::lock_guard lock(state->detected_agents_lock);
    state->detected_agents = std::vector{detection};
  }
  // Prepared folders are compared in resolved form, because a temporary folder may itself be
  // reached through a link. The path must exist, since fs::canonical throws otherwise.
  std::string canonical(const std::string& path) { return fs::canonical(path).string(); }
};

TEST_F(LaunchPreparationTest, RefusalsBeforeAnyWorkIsDone) {
  // The expected message is built from the spec, so a new name or install hint for this agent does
  // not break the test. The fixture constructor installs claude only, which leaves this one known
  // but absent.
  const auto& gemini = *agents::agent_spec("gemini");
  // A teammate can be stored with an engine that has no spec. The refusal then names that engine,
  // although the request itself asks for claude.
  const std::int64_t ghost = add_teammate("Ghost", "no-such-engine");
  struct Case {
    const char* what;
    AgentLaunchRequest request;
    AppError error;
  };
  auto with_profile = [](std::int64_t id) {
    auto request = agent("claude");
    request.profile_id = id;
    return request;
  };
  auto with_worktree = [](const char* id) {
    auto request = agent("claude");
    request.worktree_id = id;
    return request;
  };
  // The last two rows split the worktree checks: "../etc" fails on the form of the id, while
  // "abcd1234" has a valid form and fails only because no such worktree is recorded.
  const std::vector<Case> cases = {
      {"unknown agent", agent("nope"), AppError::invalid_input("unknown agent: nope")},
      {"teammate missing", with_profile(999), AppError::not_found("teammate 999")},
      {"teammate's engine unknown", with_profile(ghost), AppError::invalid_input("unknown agent: no-such-engine")},
      {"not installed", agent("gemini"),
       AppError::not_found(gemini.name + " is not installed (" + gemini.install_hint + ")")},
      {"bad worktree id", with_worktree("../etc"), AppError::invalid_input("not a worktree or mission id: ../etc")},
      {"unknown worktree", with_worktree("abcd1234"),
       AppError::not_found("worktree abcd1234 is not one ZOLTMIRVA created")},
  };
  for (const auto& c : cases) {
    const auto prepared = prepare(c.request);
    // Stops the test at the first accepted case, as there would be no error to read on the next
    // line.
    ASSERT_FALSE(prepared) << c.what;
    EXPECT_EQ(prepared.error(), c.error) << c.what << ": " << app_error_message(prepared.error());
  }
}

// The same request is prepared against three states of the cache: none, one that rules out the
// effort, and one that rules out the mode as well.
TEST_F(LaunchPreparationTest, ModesAndEffortsTheInstalledVersionCannotTake) {
  const std::string name = agents::agent_spec("claude")->name;
  auto plan = agent("claude");
  plan.mode = agents::AgentMode::Plan;
  plan.effort = agents::ReasoningEffort::Max;
  // Without a cached detection there is nothing to go by.
  EXPECT_TRUE(prepare(plan));

  agents::FlagCheck check;
  check.efforts_unavailable["max"] = "--effort max is not in the help";
  cache_flag_check(check);
  auto refused = prepare(plan);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            AppError::invalid_input("the installed " + name +
                                    " cannot take this reasoning effort: --effort max is not in the help"));
  // The effort entry is still in the check, so both choices are now refused. The message that
  // comes back is the one about the mode, which fixes the order of the two checks.
  check.modes_unavailable["plan"] = "no plan mode";
  cache_flag_check(check);
  refused = prepare(plan);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            AppError::invalid_input("the installed " + name + " cannot take this execution mode: no plan mode"));
  // Neither of these values is listed as unavailable, so a cached check with other entries in it
  // does not stand in the way.
  plan.mode = agents::AgentMode::Auto;
  plan.effort = agents::ReasoningEffort::Low;
  EXPECT_TRUE(prepare(plan));
}

TEST_F(LaunchPreparationTest, APlainLaunchStartsANewConversationInTheWorkspace) {
  auto request = agent("claude");
  // The spaces around the task must survive into the options, whereas a model made of blanks only
  // counts as no model given.
  request.task = "  fix the bug  ";
  request.model = "   ";
  const auto prepared = prepare(request);
  ASSERT_TRUE(prepared) << app_error_message(prepared.error());
  EXPECT_EQ(prepared->program, bin.path() + "/claude");
  EXPECT_EQ(prepared->cwd, canonical(repo.path()));
  EXPECT_EQ(prepared->label, prepared->spec->name);
  EXPECT_EQ(prepared->options.task, "  fix the bug  ");
  EXPECT_FALSE(prepared->options.model);
  // An id is made up although the request had none. It is asserted first because two empty
  // optionals would compare equal on the next line.
  ASSERT_TRUE(prepared->options.conversation_id);
  EXPECT_EQ(prepared->conversation_id, prepared->options.conversation_id);
  EXPECT_FALSE(prepared->launch_outcome);
  EXPECT_TRUE(prepared->memory.ids.empty());
  EXPECT_FALSE(prepared->options.brief);
}

TEST_F(LaunchPreparationTest, AGoneTranscriptStartsAFreshSessionUnderTheSameId) {
  auto request = agent("claude");
  // No transcript has been written yet, so resuming is turned off in the options while the
  // requested id is kept and the outcome still reads as the same session.
  request.resume = true;
  request.conversation_id = "11111111-2222-4333-8444-555555555555";
  auto prepared = prepare(request);
  ASSERT_TRUE(prepared);
  EXPECT_FALSE(prepared->options.resume);
  EXPECT_EQ(prepared->options.conversation_id, request.conversation_id);
  EXPECT_EQ(prepared->launch_outcome, agents::LaunchOutcome::SameSession);

  // With the transcript present the conversation is resumed.
  const std::string key = agents::claude_project_key(prepared->cwd);
  // The transcript folder is named after a key made from the prepared working folder, so the first
  // launch has to be prepared before the file can be put in place.
  fs::create_directories(claude_config.path() + "/projects/" + key);
  // The temporary stream closes at the end of this statement, so the line is on disk before the
  // next prepare looks for it.
  std::ofstream(claude_config.path() + "/projects/" + key + "/" + *request.conversation_id + ".jsonl")
      << R"({"type":"user","message":{"role":"user","content":"hi"}})" << "\n";
  prepared = prepare(request);
  ASSERT_TRUE(prepared);
  EXPECT_TRUE(prepared->options.resume);
  EXPECT_EQ(prepared->launch_outcome, agents::LaunchOutcome::SameSession);
}

TEST_F(LaunchPreparationTest, ATeammateBringsItsFolderModelBriefAndMemoryNotes) {
  const std::int64_t id = add_teammate("Ada", "claude", "reviewer", "  Review carefully.  ", "sub", "opus");
  std::int64_t note = 0;
  {
    // The inner scope gives the connection back before the launch is prepared from the same state.
    // Notes of agent scope are keyed by the teammate's id written as text.
    auto connection = state->db->lock();
    auto inserted = plugins::memory_insert(*connection, plugins::MemoryScope::Agent, std::to_string(id),
                                           plugins::MemoryKind::Verified, "user", "Tests live in tests/.");
    ASSERT_TRUE(inserted) << app_error_message(inserted.error());
    note = inserted->entry.id;
  }
  // The engine comes from the teammate once a profile id is set, so this unknown agent id does no
  // harm.
  auto request = agent("ignored-when-a-teammate-is-given");
  request.profile_id = id;
  request.task = "look at b";
  // A blank model is treated as missing, which lets the teammate's own "opus" through.
  request.model = " \t";
  const auto prepared = prepare(request);
  ASSERT_TRUE(prepared) << app_error_message(prepared.error());
  EXPECT_EQ(prepared->spec->id, "claude");
  EXPECT_EQ(prepared->cwd, canonical(repo.path() + "/sub"));
  EXPECT_EQ(prepared->options.model, "opus");
  EXPECT_EQ(prepared->options.name, "Ada");
  EXPECT_EQ(prepared->label, "Ada · reviewer");
  EXPECT_EQ(prepared->memory.ids, std::vector<std::int64_t>{note});
  // Both optionals must hold a value before they are dereferenced below. The brief is the trimmed
  // instructions, an empty line, then the notes.
  ASSERT_TRUE(prepared->options.brief && prepared->memory.text);
  EXPECT_EQ(*prepared->options.brief, "Review carefully.\n\n" + *prepared->memory.text);
  EXPECT_NE(prepared->memory.text->find("Tests live in tests/."), std::string::npos);

  // A model given with text wins; a teammate without a role is labelled by its name alone.
  const std::int64_t bo = add_teammate("Bo", "claude");
  request.profile_id = bo;
  request.model = "sonnet";
  const auto plain = prepare(request);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->label, "Bo");
  EXPECT_EQ(plain->options.model, "sonnet");
  EXPECT_EQ(plain->options.brief.value_or(""), "");  // no notes for Bo
  EXPECT_EQ(plain->cwd, canonical(repo.path()));
}

TEST_F(LaunchPreparationTest, MemoryNotesAreLeftOutWhenTheyHaveNowhereToGo) {
  install("aider");
  {
    auto connection = state->db->lock();
    // Workspace notes are keyed by the resolved folder path, so the raw temporary path might not
    // match at launch.
    ASSERT_TRUE(plugins::memory_insert(*connection, plugins::MemoryScope::Workspace, canonical(repo.path()),
                                       plugins::MemoryKind::Note, "user", "Use tabs."));
  }
  auto with_task = agent("aider");
  with_task.task = "do it";
  EXPECT_TRUE(prepare(with_task)->memory.ids.empty());  // no prompt at all
  auto claude = agent("claude");
  EXPECT_EQ(prepare(claude)->memory.ids.size(), 1u);  // a brief option takes them even without a task
  // With no teammate there are no instructions to put in front, so the notes make up the whole
  // brief.
  EXPECT_EQ(prepare(claude)->options.brief, prepare(claude)->memory.text);
}

TEST_F(LaunchPreparationTest, ATeammateFolderThatIsMissing) {
  auto request = agent("claude");
  // The folder is stored relative to the workspace, and the error repeats it in that form.
  request.profile_id = add_teammate("Ada", "claude", "", "", "web/app");
  const auto prepared = prepare(request);
  ASSERT_FALSE(prepared);
  EXPECT_EQ(prepared.error(), AppError::not_found("Ada's folder web/app does not exist in this workspace"));
}

TEST_F(LaunchPreparationTest, AWorktreeLaunchStartsInTheWorktree) {
  const Json worktree = make_worktree();
  const std::string path = worktree["path"].get<std::string>();
  const auto prepared = prepare(in_worktree(worktree));
  ASSERT_TRUE(prepared) << app_error_message(prepared.error());
  EXPECT_EQ(prepared->cwd, canonical(path));
  EXPECT_EQ(prepared->worktree_id, worktree["id"].get<std::string>());

  // A workspace opened on a sub-folder goes on in the same sub-folder of the worktree, when it has one.
  open_workspace({repo.path() + "/sub"});
  EXPECT_EQ(prepare(in_worktree(worktree))->cwd, canonical(path + "/sub"));
  // Made after the worktree and never committed, so the worktree has no such folder and the launch
  // falls back to its top folder.
  fs::create_directories(repo.path() + "/only-here");
  open_workspace({repo.path() + "/only-here"});
  EXPECT_EQ(prepare(in_worktree(worktree))->cwd, canonical(path));
}

TEST_F(LaunchPreparationTest, ATeammateFolderInsideTheWorktree) {
  const Json worktree = make_worktree();
  const std::string path = worktree["path"].get<std::string>();
  auto request = in_worktree(worktree);
  request.profile_id = add_teammate("Ada", "claude", "", "", "sub");
  EXPECT_EQ(prepare(request)->cwd, canonical(path + "/sub"));

  // A missing teammate folder is refused, unlike a missing workspace sub-folder, which falls back
  // to the top of the worktree.
  request.profile_id = add_teammate("Bo", "claude", "", "", "web");
  auto refused = prepare(request);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), AppError::not_found("Bo's folder web does not exist in the worktree"));

  // A link in the worktree that leads out of it is not a way out.
  fs::create_directory_symlink(repo.path(), path + "/out");
  // The folder "out" does exist when followed, so this refusal comes from where it leads and not
  // from its absence.
  request.profile_id = add_teammate("Cy", "claude", "", "", "out");
  refused = prepare(request);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), AppError::outside_workspace("out"));
}

TEST_F(LaunchPreparationTest, AWorktreeThatIsNoLongerTheOneMade) {
  const Json worktree = make_worktree();
  const std::string id = worktree["id"].get<std::string>();
  const std::string path = worktree["path"].get<std::string>();
  const std::string branch = worktree["branch"].get<std::string>();

  // Another branch checked out in the worktree's folder.
  test::GitRepo(path).git({"checkout", "-q", "-b", "elsewhere"});
  auto refused = prepare(in_worktree(worktree));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), AppError::conflict(path + " is no longer the worktree ZOLTMIRVA created on " + branch));
  // Going back to the recorded branch is enough for the launch to be accepted again, so the
  // earlier refusal left nothing behind.
  test::GitRepo(path).git({"checkout", "-q", branch});
  EXPECT_TRUE(prepare(in_worktree(worktree)));

  // A workspace on another repository, and on a folder outside any.
  test::GitRepo other;
  other.write("x", "x");
  other.commit_all("x");
  open_workspace({other.path()});
  refused = prepare(in_worktree(worktree));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), AppError::outside_workspace("worktree " + id + " belongs to another repository"));
  test::TempDir plain;
  open_workspace({plain.path()});
  refused = prepare(in_worktree(worktree));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), AppError::invalid_input("the open folder is not a git repository"));
  state->workspace.reset();
  refused = prepare(in_worktree(worktree));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), AppError::no_workspace());
  // Brings back the right repository, so that the refusals below can only come from the worktree
  // itself.
  open_workspace({repo.path()});

  // The folder gone, then the row marked removed.
  fs::rename(path, path + ".moved");
  refused = prepare(in_worktree(worktree));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), AppError::not_found("the worktree folder " + path + " is gone"));
  // With the folder back in place, the state in the database row is the one thing left to cause
  // the next refusal.
  fs::rename(path + ".moved", path);
  {
    auto connection = state->db->lock();
    auto update = connection->prepare("UPDATE worktrees SET state = 'removed' WHERE id = ?1");
    ASSERT_TRUE(update && update->bind_all(id) && update->run());
  }
  refused = prepare(in_worktree(worktree));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), AppError::conflict("worktree " + id + " was removed"));
}

TEST_F(LaunchPreparationTest, RunsAreRecordedOnlyForTeammatesAndWorktreesLinked) {
  auto plain = prepare(agent("claude"));
  ASSERT_TRUE(plain);
  // The call succeeds and holds an empty optional: without a teammate no run is recorded, and that
  // is not an error.
  EXPECT_EQ(insert_agent_run(*state, *plain).value(), std::nullopt);

  const Json worktree = make_worktree();
  auto request = in_worktree(worktree);
  request.profile_id = add_teammate("Ada", "claude");
  // The task is 2504 characters long with its spaces, and the stored length checked below is 2000,
  // so the record keeps a shortened text.
  request.task = "  " + std::string(2500, 'x') + "  ";
  const auto prepared = prepare(request);
  ASSERT_TRUE(prepared);
  const auto run = insert_agent_run(*state, *prepared);
  // The outer value says that the insert worked, the inner one that there is a run id. Both are
  // needed before the double dereference in the query.
  ASSERT_TRUE(run && *run);
  link_worktree_session(*state, *prepared, 42);
  // This connection is held until the test ends, so the insert and the link, which write to the
  // same database, come before it.
  auto connection = state->db->lock();
  auto row = connection->prepare(
      "SELECT profile_id, engine, cwd, length(task), ended_ms IS NULL FROM agent_runs WHERE id = ?1");
  ASSERT_TRUE(row && row->bind_all(**run));
  ASSERT_TRUE(row->step().value_or(false));
  // The fallbacks of -1 differ from each expected number, so a failed read cannot pass for a
  // match.
  EXPECT_EQ(row->int64(0).value_or(-1), *request.profile_id);
  EXPECT_EQ(row->text(1).value_or(""), "claude");
  EXPECT_EQ(row->text(2).value_or(""), prepared->cwd);
  EXPECT_EQ(row->int64(3).value_or(-1), 2000);
  EXPECT_EQ(row->int64(4).value_or(-1), 1);
  EXPECT_EQ(
      connection->query_int64("SELECT session_id FROM worktrees WHERE id = '" + worktree["id"].get<std::string>() + "'")
          .value_or(-1),
      42);
}

}  // namespace
}  // namespace zolt::agent_launch
