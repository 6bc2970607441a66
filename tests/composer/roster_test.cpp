/*
 * Tests the roster and run storage directly on a database connection, with no command layer
 * between, and then the input checks as plain functions. The storage tests share a fixture that
 * opens a database in a temporary directory and adds teammates through the same check-then-save
 * path. Runs are either planted with chosen start times or taken through start and end calls, then
 * read back through the listing. The check tests are tables of inputs with the cleaned value or
 * the exact refusal text.
 */
#include "composer/roster.h"

#include <gtest/gtest.h>

#include <string>

#include "composer/agent_runs.h"
#include "store/db_open.h"
#include "support/temp_dir.h"

namespace zolt::composer {
namespace {

// Each test gets its own directory and database file, so counts over whole tables are exact.
class RosterStoreTest : public ::testing::Test {
 protected:
  RosterStoreTest() : db(store::db_open(dir.path() + "/zolt.db").value()) {}

  // Passes the input through check_teammate_input before saving, so what is stored is the cleaned
  // form. On a failed save it records the failure and returns 0; a fatal assertion can't be used
  // here because the function returns a value.
  std::int64_t add(const std::string& name, const std::string& engine = "claude") {
    TeammateInput input;
    input.name = name;
    input.engine = engine;
    auto saved = roster_profile_save(db, check_teammate_input(input).value());
    EXPECT_TRUE(saved.has_value()) << (saved ? "" : saved.error().text());
    return saved ? saved->id : 0;
  }

  // Writes the row directly so that a test picks the start time itself, including equal times. The
  // run has no task and no end.
  void run_at(std::int64_t profile, std::int64_t started_ms) {
    auto stmt = db.prepare(
                      "INSERT INTO agent_runs (profile_id, engine, cwd, task, started_ms) VALUES (?1, 'claude', '/w', "
                      "NULL, ?2)")
                    .value();
    ASSERT_TRUE(stmt.bind_all(profile, started_ms).has_value());
    ASSERT_TRUE(stmt.run().has_value());
  }

  // Must stay declared before db: members are built in this order, so the path exists when the
  // database opens, and destroyed in reverse, so the connection closes before the directory goes.
  zolt::test::TempDir dir;
  store::Connection db;
};

TEST_F(RosterStoreTest, ProfileGetReadsEveryFieldAndNotFoundNamesTheId) {
  const std::int64_t id = add("Ann");
  const Teammate ann = roster_profile_get(db, id).value();
  EXPECT_EQ(ann.name, "Ann");
  EXPECT_EQ(ann.engine, "claude");
  EXPECT_EQ(ann.run_count, 0u);
  EXPECT_FALSE(ann.last_run_ms.has_value());
  EXPECT_EQ(ann.created_ms, ann.updated_ms);
  const Json json = teammate_to_json(ann);
  // The keys are compared as a sequence, not a set, and the expected order is not alphabetical.
  // Json therefore has to keep insertion order, and adding, renaming or moving a field in
  // teammate_to_json breaks this check.
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "role", "engine", "brief", "folder", "model", "createdMs",
                                            "updatedMs", "runCount", "lastRunMs"}));
  EXPECT_TRUE(json["lastRunMs"].is_null());

  const auto missing = roster_profile_get(db, 999);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), ErrorKind::NotFound);
  EXPECT_EQ(app_error_message(missing.error()), "not found: teammate 999");
}

TEST_F(RosterStoreTest, ListIsInNameOrderWithoutRegardToCaseAndCountsRuns) {
  // Added out of order and in mixed case. A plain byte comparison would put "Carl" before "bob",
  // since capitals sort first; the expected order is Ann, bob, Carl.
  const std::int64_t b = add("bob");
  add("Carl");
  const std::int64_t a = add("Ann");
  // The latest start, 300, is inserted in the middle, so last_run_ms has to be the maximum and not
  // the last row written.
  run_at(b, 100);
  run_at(b, 300);
  run_at(b, 200);
  const auto list = roster_profile_list(db).value();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].id, a);
  EXPECT_EQ(list[1].name, "bob");
  EXPECT_EQ(list[1].run_count, 3u);
  EXPECT_EQ(list[1].last_run_ms, 300);
  EXPECT_EQ(list[2].name, "Carl");
}

TEST_F(RosterStoreTest, RunsListNewestFirstLargerIdFirstOnTiesWithinTheLimit) {
  const std::int64_t id = add("Ann");
  // The two runs at 200 tie on start time, so only the id can order them; the run at 100 comes
  // last although it was added first.
  run_at(id, 100);
  run_at(id, 200);
  run_at(id, 200);
  const auto runs = agent_runs_of_profile(db, id, 10).value();
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].started_ms, 200);
  EXPECT_GT(runs[0].id, runs[1].id);
  EXPECT_EQ(runs[2].started_ms, 100);
  EXPECT_EQ(agent_runs_of_profile(db, id, 1).value().size(), 1u);
  EXPECT_TRUE(agent_runs_of_profile(db, id, 0).value().empty());
  // An unknown profile gives an empty list, not an error.
  EXPECT_TRUE(agent_runs_of_profile(db, 12345, 10).value().empty());
}

TEST_F(RosterStoreTest, ARunIsClosedOnceAndTheFirstEndWins) {
  const std::int64_t id = add("Ann");
  const std::int64_t run = agent_run_start(db, id, "claude", "/work", std::string_view("fix it")).value();
  // While a run is open its end time is empty, which is how it differs from a closed one.
  AgentRun open = agent_runs_of_profile(db, id, 1).value().at(0);
  EXPECT_EQ(open.id, run);
  EXPECT_EQ(open.task, "fix it");
  EXPECT_FALSE(open.ended_ms.has_value());

  ASSERT_TRUE(agent_run_end(db, run, 3, kRunExited).has_value());
  const AgentRun closed = agent_runs_of_profile(db, id, 1).value().at(0);
  EXPECT_TRUE(closed.ended_ms.has_value());
  EXPECT_EQ(closed.exit_code, 3);
  EXPECT_EQ(closed.end_reason, "exited");

  // A second end (a late notice) and an end of an unknown run change nothing and are no error.
  ASSERT_TRUE(agent_run_end(db, run, std::nullopt, kRunFailedToStart).has_value());
  ASSERT_TRUE(agent_run_end(db, 4242, 0, kRunExited).has_value());
  const AgentRun again = agent_runs_of_profile(db, id, 1).value().at(0);
  // Had the second end taken effect, the exit code would now be empty and the reason "failed to
  // start".
  EXPECT_EQ(again.ended_ms, closed.ended_ms);
  EXPECT_EQ(again.exit_code, 3);
  EXPECT_EQ(again.end_reason, "exited");

  const Json json = agent_run_to_json(again);
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  // As with the teammate, the order of the keys is part of what is checked.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "profileId", "engine", "cwd", "task", "startedMs", "endedMs",
                                            "exitCode", "endReason"}));
}

TEST_F(RosterStoreTest, ARunThatFailedToStartHasNoExitCode) {
  const std::int64_t id = add("Ann");
  // A run started without a task reads back with no task at all, rather than with an empty text.
  const std::int64_t run = agent_run_start(db, id, "claude", "/work", std::nullopt).value();
  ASSERT_TRUE(agent_run_end(db, run, std::nullopt, kRunFailedToStart).has_value());
  const AgentRun failed = agent_runs_of_profile(db, id, 1).value().at(0);
  EXPECT_FALSE(failed.exit_code.has_value());
  EXPECT_FALSE(failed.task.has_value());
  EXPECT_EQ(failed.end_reason, "failed to start");
}

TEST_F(RosterStoreTest, DeleteTakesRunsAndOnlyThatTeammatesNotes) {
  const std::int64_t ann = add("Ann");
  const std::int64_t bob = add("Bob");
  run_at(ann, 1);
  run_at(bob, 1);
  // The mission note has the same scope_id as Ann's own note. A delete that matched on the id
  // alone, without the scope, would take it too.
  ASSERT_TRUE(db.exec_script("INSERT INTO memory_entries (scope, scope_id, kind, source, text, created_ms, updated_ms) "
                             "VALUES ('agent', '" +
                             std::to_string(ann) +
                             "', 'note', 'user', 'a', 1, 1),"
                             "('agent', '" +
                             std::to_string(bob) +
                             "', 'note', 'user', 'b', 1, 1),"
                             "('mission', '" +
                             std::to_string(ann) + "', 'note', 'user', 'm', 1, 1)")
                  .has_value());
  ASSERT_TRUE(roster_profile_delete(db, ann).has_value());
  // What remains is Bob, his run and his note, plus the mission note.
  EXPECT_EQ(db.query_int64("SELECT COUNT(*) FROM agent_profiles").value(), 1);
  EXPECT_EQ(db.query_int64("SELECT COUNT(*) FROM agent_runs").value(), 1);
  EXPECT_EQ(db.query_int64("SELECT COUNT(*) FROM memory_entries WHERE scope = 'agent'").value(), 1);
  EXPECT_EQ(db.query_int64("SELECT COUNT(*) FROM memory_entries WHERE scope = 'mission'").value(), 1);
}

// One row of the table for check_one_line; the field name in the refusals comes from the caller,
// here "The name".
struct LineCase {
  std::string text;
  std::size_t limit;
  bool required;
  std::string expected;  // the answer, or the refusal's text after "invalid input: "
  bool ok;
};

// The euro sign takes three bytes in UTF-8, so 40 of them are 120 bytes yet still fit a limit of
// 40 characters.
std::string euros(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "\u20ac";
  return text;
}

TEST(CheckOneLine, Cases) {
  const std::string forty(40, 'n');
  // Trimming comes before counting: 20 spaces, 40 letters and a no-break space pass as exactly 40.
  // Blank text is refused only when required. A tab inside the text, U+007F and U+0085 all count
  // as control characters.
  const LineCase cases[] = {
      {"  Ann  ", 40, true, "Ann", true},
      {forty, 40, true, forty, true},
      {forty + "n", 40, true, "The name is longer than 40 characters", false},
      {std::string(20, ' ') + forty + "\u00a0", 40, true, forty, true},
      {"   ", 40, true, "The name is required", false},
      {"", 40, false, "", true},
      {"a\tb", 40, true, "The name must be a single line without control characters", false},
      {"a\u0085b", 40, true, "The name must be a single line without control characters", false},
      {"a\u007fb", 40, true, "The name must be a single line without control characters", false},
      // Characters are counted, not bytes.
      {euros(40), 40, true, euros(40), true},
      {euros(41), 40, true, "The name is longer than 40 characters", false},
  };
  for (const auto& c : cases) {
    const auto result = check_one_line("The name", c.text, c.limit, c.required);
    // Stops at a mismatch, because the next line reads either the value or the error and only one
    // of them exists.
    ASSERT_EQ(result.has_value(), c.ok) << c.text;
    EXPECT_EQ(c.ok ? *result : result.error().text(), c.expected) << c.text;
  }
}

TEST(CheckTeammateFolder, Cases) {
  // Both kinds of slash separate parts, each part is trimmed, and empty or "." parts drop out, so
  // "./src//app/" becomes "src/app". Any ".." is refused, even in "a/../b", which would resolve to
  // a place inside. The length limit lies at 240: two parts of 120 and their slash make 241.
  // Refusals of the whole path quote it untrimmed, while a bad part is quoted trimmed, as in
  // "b|c".
  const struct {
    std::string folder;
    std::string expected;
    bool ok;
  } cases[] = {
      {"", "", true},
      {"   ", "", true},
      {"src\\app", "src/app", true},
      {"./src//app/", "src/app", true},
      {" a / b ", "a/b", true},
      {"a/./b/.", "a/b", true},
      {"/abs", "the folder must be relative to the workspace root: /abs", false},
      {"\\abs", "the folder must be relative to the workspace root: \\abs", false},
      {"C:\\work", "the folder must be relative to the workspace root: C:\\work", false},
      {"a/../b", "the folder must stay inside the workspace: a/../b", false},
      {" ..", "the folder must stay inside the workspace:  ..", false},
      {"a/ b|c /d", "not a valid folder name: b|c", false},
      {"a/b?", "not a valid folder name: b?", false},
      {"a/\x01x", "not a valid folder name: \x01x", false},
      {std::string(240, 'x'), std::string(240, 'x'), true},
      {std::string(120, 'x') + "/" + std::string(120, 'x'), "the folder path is too long", false},
  };
  for (const auto& c : cases) {
    const auto result = check_teammate_folder(c.folder);
    ASSERT_EQ(result.has_value(), c.ok) << c.folder;
    EXPECT_EQ(c.ok ? *result : result.error().text(), c.expected) << c.folder;
  }
}

TEST(CheckTeammateInput, FieldsAreCheckedInOrderAgainstTheCatalogue) {
  // Role is the last parameter, so the case that sets it has to pass an empty brief and model
  // first.
  const auto with = [](std::string name, std::string engine, std::string brief = "", std::string model = "",
                       std::string role = "") {
    TeammateInput input;
    input.name = std::move(name);
    input.engine = std::move(engine);
    input.brief = std::move(brief);
    input.model = std::move(model);
    input.role = std::move(role);
    return input;
  };
  // Exactly the longest brief accepted; one more "b" makes 12001 characters and is refused.
  std::string long_brief(12'000, 'b');
  // The first two rows have two bad fields each and show the order: name and role are checked
  // before the engine. Engine ids are case-sensitive, and an unknown one is quoted untrimmed. A
  // blank brief counts as none, so Aider accepts it. A model may contain a slash but no inner
  // space.
  const struct {
    TeammateInput input;
    std::string refusal;  // empty: accepted
  } cases[] = {
      {with("", "nope"), "The name is required"},
      {with("Ann", "nope", "", "", std::string(61, 'r')), "The role is longer than 60 characters"},
      {with("Ann", "Claude"), "unknown engine: Claude"},
      {with("Ann", " nope "), "unknown engine:  nope "},
      {with("Ann", "claude", long_brief), ""},
      {with("Ann", "claude", long_brief + "b"), "the brief is longer than 12000 characters"},
      {with("Ann", "claude", "one\rtwo"), "the brief contains control characters"},
      {with("Ann", "claude", "one\ttwo\nthree"), ""},
      {with("Ann", "aider", "be brief"),
       "Aider has no documented way to receive a brief from ZOLT; leave the brief empty for this engine"},
      {with("Ann", "aider", "  "), ""},
      {with("Ann", "opencode", "", "fake/fake-model"), ""},
      {with("Ann", "claude", "", "big model"), "not a model name: big model"},
      {with("Ann", "claude", "", " opus "), ""},
  };
  for (const auto& c : cases) {
    const auto result = check_teammate_input(c.input);
    if (c.refusal.empty()) {
      // The streamed text is evaluated only when the expectation fails, so error() is not read on
      // an accepted input.
      EXPECT_TRUE(result.has_value()) << c.input.name << "/" << c.input.engine << ": " << result.error().text();
    } else {
      ASSERT_FALSE(result.has_value()) << c.refusal;
      EXPECT_EQ(result.error().kind(), ErrorKind::InvalidInput);
      EXPECT_EQ(result.error().text(), c.refusal);
    }
  }
  // A carriage return before a newline is folded into it and the trailing line break is trimmed,
  // giving "a\nb"; the lone carriage return in the table above is refused instead.
  const TeammateInput cleaned = check_teammate_input(with(" Ann ", " claude ", "a\r\nb\r\n", " opus ")).value();
  EXPECT_EQ(cleaned.name, "Ann");
  EXPECT_EQ(cleaned.engine, "claude");
  EXPECT_EQ(cleaned.brief, "a\nb");
  EXPECT_EQ(cleaned.model, "opus");
}

}  // namespace
}  // namespace zolt::composer
