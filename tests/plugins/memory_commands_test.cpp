/*
 * Runs the memory commands through the command harness and checks what each leaves behind: the
 * JSON answer, the stored entries, the audit rows and the `memory-changed` events. The fixture
 * records events through an emitter it installs, and seeds teammates and missions with plain SQL,
 * which adds no events or audit rows of its own. `take_events` empties the record as it reads it,
 * so a check sees only what happened since the last call. A folder has to be opened through the
 * harness before `memory_add` accepts a workspace entry.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/events.h"
#include "store/database.h"
#include "support/command_harness.h"
#include "support/temp_dir.h"

namespace zolt {
namespace {

class MemoryCommandsTest : public ::testing::Test {
 protected:
  MemoryCommandsTest() {
    // The emitter is set through a free function and not on the harness, so it outlives this
    // object unless it is taken out again. The lock covers events announced from a thread other
    // than the test's.
    platform::set_event_emitter([this](std::string_view name, const Json& payload) {
      std::lock_guard lock(m_events_lock);
      m_events.push_back(std::string(name) + ":" + payload.dump());
    });
    // A temporary path may run through symbolic links. The tests compare `scopeId` and the listed
    // folder with this text, so it is resolved first.
    root = std::filesystem::canonical(folder.path()).string();
  }
  // The emitter captures `this`. Members go in reverse order of declaration, so the event record
  // is destroyed before `harness`; an event announced while the harness shuts down would otherwise
  // write into a dead vector.
  ~MemoryCommandsTest() override { platform::set_event_emitter(nullptr); }

  std::vector<std::string> take_events() {
    std::lock_guard lock(m_events_lock);
    // Reading and emptying happen under one lock, so an event arriving meanwhile lands in this
    // answer or in the next, and is not lost.
    return std::exchange(m_events, {});
  }

  void exec(const std::string& sql) {
    auto connection = harness.state->db->lock();
    // A fatal assertion leaves only this helper: the test is marked as failed but carries on with
    // its next statement.
    ASSERT_TRUE(connection->exec_script(sql).has_value()) << sql;
  }

  // Writing the row directly lets the test choose the id that it later passes as `scopeId` or
  // `profileId`.
  void add_teammate(int id, const std::string& name) {
    exec("INSERT INTO agent_profiles (id, name, engine, created_ms, updated_ms) VALUES (" + std::to_string(id) + ", '" +
         name + "', 'claude', 1, 1)");
  }

  // The same folder fills `repo_root` and `folder`. The creation time is the caller's choice
  // because the listing orders missions by it.
  void add_mission(const std::string& id, const std::string& mission_folder, int created_ms) {
    exec(
        "INSERT INTO kestravo_missions (id, repo_root, folder, objective, state, planner, worker, max_parallel, "
        "max_rounds, verify_timeout_secs, allow_uncommitted, created_ms, updated_ms) VALUES ('" +
        id + "', '" + mission_folder + "', '" + mission_folder + "', 'o', 'done', 'claude', 'claude', 1, 1, 60, 0, " +
        std::to_string(created_ms) + ", 1)");
  }

  Json add(const std::string& scope, Json scope_id, const std::string& kind, const std::string& text) {
    Json args{{"scope", scope}, {"kind", kind}, {"text", text}};
    // A discarded value leaves the key out of the arguments altogether, while a JSON null would be
    // sent as null.
    if (!scope_id.is_discarded()) args["scopeId"] = std::move(scope_id);
    return harness.ok("memory_add", args);
  }

  // Keeps the order of the listing, so a comparison checks the grouping as well as the contents.
  std::vector<std::string> texts(const Json& listing) {
    std::vector<std::string> out;
    for (const auto& entry : listing["entries"]) out.push_back(entry["text"]);
    return out;
  }

  test::CommandHarness harness;
  test::TempDir folder;
  std::string root;

 private:
  std::mutex m_events_lock;
  std::vector<std::string> m_events;
};

const Json kAbsent = Json(Json::value_t::discarded);

TEST_F(MemoryCommandsTest, AddResolvesEachScope) {
  add_teammate(7, "Ann");
  add_mission("m-1", "/elsewhere", 1);
  // A `scopeId` in the arguments does not stand in for an open folder.
  EXPECT_EQ(harness.fails("memory_add", {{"scope", "workspace"}, {"scopeId", "/x"}, {"kind", "note"}, {"text", "t"}},
                          "NoWorkspace"),
            "no workspace is open");
  harness.open_workspace({root});
  // The folder passed here is ignored: the entry is filed under the open one.
  const Json folder_note = add("workspace", "/somewhere/else", "note", "Use tabs");
  EXPECT_EQ(folder_note["entry"]["scopeId"], root);
  EXPECT_EQ(folder_note["entry"]["source"], "user");
  EXPECT_EQ(folder_note["redacted"], Json::object());
  // The id is parsed as a number and stored in its plain form, so "+7" and "007" both end up under
  // "7" and share one teammate's memory.
  EXPECT_EQ(add("agent", "+7", "verified", "fact")["entry"]["scopeId"], "7");
  EXPECT_EQ(add("agent", "007", "verified", "fact")["entry"]["scopeId"], "7");
  // The mission belongs to /elsewhere while `root` is open; adding to it does not depend on the
  // open folder.
  EXPECT_EQ(add("mission", "m-1", "guess", "maybe")["entry"]["scopeId"], "m-1");
  // Only the value is replaced and `token=` stays readable. `redacted` counts the replacements
  // under the label that appears in the text.
  const Json secret = add("agent", "7", "note", "token=abcdefgh12345");
  EXPECT_EQ(secret["entry"]["text"], "token=[REDACTED: Assigned secret]");
  EXPECT_EQ(secret["redacted"], (Json{{"Assigned secret", 1}}));
  // Five adds succeeded, one for the folder, three for the teammate and one for the mission. The
  // refused first call left neither an event nor an audit row.
  EXPECT_EQ(take_events(), std::vector<std::string>(5, "memory-changed:null"));
  EXPECT_EQ(harness.audit_rows(), (std::vector<std::string>{"memory.add|workspace|note", "memory.add|agent|verified",
                                                            "memory.add|agent|verified", "memory.add|mission|guess",
                                                            "memory.add|agent|note"}));
}

TEST_F(MemoryCommandsTest, AddRefusalsChangeNothingAndAnnounceNothing) {
  add_teammate(7, "Ann");
  // Ids that do not parse as a whole number get the same answer as a missing one: a leading space,
  // "7.0", "+-7", and a 20-digit number too large for 64 bits. "8" does parse and fails only at
  // the lookup. A mission id is plain text, so an empty one is looked up too, and the message ends
  // where the id would stand.
  const struct {
    Json args;
    const char* kind;
    std::string message;
  } cases[] = {
      {{{"scope", "agent"}, {"kind", "note"}, {"text", "t"}},
       "InvalidInput",
       "invalid input: a teammate's memory needs the teammate"},
      {{{"scope", "agent"}, {"scopeId", nullptr}, {"kind", "note"}, {"text", "t"}},
       "InvalidInput",
       "invalid input: a teammate's memory needs the teammate"},
      {{{"scope", "agent"}, {"scopeId", " 7"}, {"kind", "note"}, {"text", "t"}},
       "InvalidInput",
       "invalid input: a teammate's memory needs the teammate"},
      {{{"scope", "agent"}, {"scopeId", "7.0"}, {"kind", "note"}, {"text", "t"}},
       "InvalidInput",
       "invalid input: a teammate's memory needs the teammate"},
      {{{"scope", "agent"}, {"scopeId", ""}, {"kind", "note"}, {"text", "t"}},
       "InvalidInput",
       "invalid input: a teammate's memory needs the teammate"},
      {{{"scope", "agent"}, {"scopeId", "+-7"}, {"kind", "note"}, {"text", "t"}},
       "InvalidInput",
       "invalid input: a teammate's memory needs the teammate"},
      {{{"scope", "agent"}, {"scopeId", "99999999999999999999"}, {"kind", "note"}, {"text", "t"}},
       "InvalidInput",
       "invalid input: a teammate's memory needs the teammate"},
      {{{"scope", "agent"}, {"scopeId", "8"}, {"kind", "note"}, {"text", "t"}}, "NotFound", "not found: teammate 8"},
      {{{"scope", "mission"}, {"kind", "note"}, {"text", "t"}},
       "InvalidInput",
       "invalid input: a mission's memory needs the mission"},
      {{{"scope", "mission"}, {"scopeId", ""}, {"kind", "note"}, {"text", "t"}},
       "NotFound",
       "not found: there is no KESTRAVO mission "},
      {{{"scope", "agent"}, {"scopeId", "7"}, {"kind", "note"}, {"text", " "}},
       "InvalidInput",
       "invalid input: a memory entry needs some text"},
  };
  for (const auto& c : cases) EXPECT_EQ(harness.fails("memory_add", c.args, c.kind), c.message) << c.args.dump();
  // Arguments of the wrong shape are answered with a plain string: an unknown scope, a kind in the
  // wrong case, a number where `scopeId` must be text, and a missing text.
  for (const Json& args : {Json{{"scope", "team"}, {"kind", "note"}, {"text", "t"}},
                           Json{{"scope", "agent"}, {"scopeId", "7"}, {"kind", "Note"}, {"text", "t"}},
                           Json{{"scope", "agent"}, {"scopeId", 7}, {"kind", "note"}, {"text", "t"}},
                           Json{{"scope", "agent"}, {"scopeId", "7"}, {"kind", "note"}}}) {
    const auto answer = harness.call("memory_add", args);
    EXPECT_FALSE(answer.ok) << args.dump();
    EXPECT_TRUE(answer.value.is_string()) << answer.value.dump();
  }
  EXPECT_TRUE(take_events().empty());
  EXPECT_TRUE(harness.audit_rows().empty());
  auto connection = harness.state->db->lock();
  // Counts the table itself, because a listing leaves out entries outside the open folder and
  // would not prove that nothing was stored.
  EXPECT_EQ(connection->query_int64("SELECT COUNT(*) FROM memory_entries").value(), 0);
}

TEST_F(MemoryCommandsTest, UpdateChangesKindAndTextOnly) {
  add_teammate(7, "Ann");
  const Json added = add("agent", "7", "note", "old");
  const std::int64_t id = added["entry"]["id"];
  // Sets values an update could disturb. `disabled` and `created_ms` must survive it, and with
  // `updated_ms` at 3 the current time is certain to be greater.
  exec("UPDATE memory_entries SET disabled = 1, created_ms = 3, updated_ms = 3");
  // Drops the event of the add, so that the check below sees the update's alone.
  take_events();
  const Json updated =
      harness.ok("memory_update", {{"id", id}, {"kind", "verified"}, {"text", "Bearer " + std::string(25, 'z')}});
  const Json& entry = updated["entry"];
  EXPECT_EQ(entry["kind"], "verified");
  EXPECT_EQ(entry["text"], "Bearer [REDACTED: Bearer token]");
  EXPECT_EQ(entry["scope"], "agent");
  EXPECT_EQ(entry["scopeId"], "7");
  EXPECT_EQ(entry["source"], "user");
  EXPECT_EQ(entry["disabled"], true);
  EXPECT_EQ(entry["createdMs"], 3);
  EXPECT_GT(entry["updatedMs"].get<std::int64_t>(), 3);
  EXPECT_EQ(updated["redacted"], (Json{{"Bearer token", 1}}));
  EXPECT_EQ(take_events(), std::vector<std::string>{"memory-changed:null"});
  EXPECT_EQ(harness.audit_rows().back(), "memory.update|agent|verified");

  // An unknown id: a text the check refuses is answered first, a good text with NotFound.
  EXPECT_EQ(harness.fails("memory_update", {{"id", 999}, {"kind", "note"}, {"text", "\t"}}, "InvalidInput"),
            "invalid input: a memory entry needs some text");
  EXPECT_EQ(harness.fails("memory_update", {{"id", 999}, {"kind", "note"}, {"text", "ok"}}, "NotFound"),
            "not found: memory entry 999");
  EXPECT_TRUE(take_events().empty());
}

TEST_F(MemoryCommandsTest, DisableAndDelete) {
  add_teammate(7, "Ann");
  const std::int64_t id = add("agent", "7", "note", "n")["entry"]["id"];
  take_events();
  // Switching an unknown entry is refused without an event, unlike deleting one further down.
  EXPECT_EQ(harness.fails("memory_set_disabled", {{"id", 555}, {"disabled", true}}, "NotFound"),
            "not found: memory entry 555");
  EXPECT_TRUE(take_events().empty());
  EXPECT_TRUE(harness.ok("memory_set_disabled", {{"id", id}, {"disabled", true}}).is_null());
  // Repeating a state the entry already has still succeeds, and is announced and audited like a
  // change.
  EXPECT_TRUE(harness.ok("memory_set_disabled", {{"id", id}, {"disabled", true}}).is_null());
  EXPECT_TRUE(harness.ok("memory_set_disabled", {{"id", id}, {"disabled", false}}).is_null());
  EXPECT_TRUE(harness.ok("memory_delete", {{"id", id}}).is_null());
  // Deleting an id that has no entry succeeds as well, so a repeated delete does no harm.
  EXPECT_TRUE(harness.ok("memory_delete", {{"id", 555}}).is_null());
  // Two disables, one enable and two deletes make five; the event of the add was taken earlier.
  // The audit rows are not emptied in between and still begin with the add.
  EXPECT_EQ(take_events(), std::vector<std::string>(5, "memory-changed:null"));
  const std::string sid = std::to_string(id);
  EXPECT_EQ(
      harness.audit_rows(),
      (std::vector<std::string>{"memory.add|agent|note", "memory.disable|" + sid + "|-", "memory.disable|" + sid + "|-",
                                "memory.enable|" + sid + "|-", "memory.delete|" + sid + "|-", "memory.delete|555|-"}));
}

TEST_F(MemoryCommandsTest, ListGroupsFolderTeammatesAndTheFoldersMissions) {
  add_teammate(7, "Ann");
  add_teammate(8, "Bob");
  add_mission("old", root, 1);
  add_mission("new", root, 2);
  add_mission("far", "/elsewhere", 3);
  // Entries are added in a mixed order, so the groups in the listing cannot come from insertion
  // order alone.
  add("agent", "8", "note", "bob's");
  add("mission", "old", "note", "old mission");
  add("mission", "far", "note", "far mission");
  add("agent", "7", "note", "ann's");
  add("mission", "new", "note", "new mission");
  // The command files workspace entries under the open folder only, and none is open yet, so both
  // folder rows are inserted directly.
  exec(
      "INSERT INTO memory_entries (scope, scope_id, kind, source, text, created_ms, updated_ms) VALUES "
      "('workspace', '" +
      root +
      "', 'note', 'user', 'folder', 1, 1),"
      "('workspace', '/other', 'note', 'user', 'other folder', 1, 1)");

  const Json closed = harness.ok("memory_list");
  EXPECT_TRUE(closed["folder"].is_null());
  // Without a folder only the teammates' entries are listed, with no mission among them. Bob's
  // comes first, as it was added first, although his id is the higher one.
  EXPECT_EQ(texts(closed), (std::vector<std::string>{"bob's", "ann's"}));

  harness.open_workspace({root});
  const Json open = harness.ok("memory_list");
  EXPECT_EQ(open["folder"], root);
  // The folder comes first, then the teammates, then the missions of this folder with the newest
  // first: `new` was created at 2 and `old` at 1, although the entry for `old` was added earlier.
  // The mission in /elsewhere and the entry of /other stay out.
  EXPECT_EQ(texts(open), (std::vector<std::string>{"folder", "bob's", "ann's", "new mission", "old mission"}));
  // One event for each of the five adds; the direct inserts and the two listings announce nothing.
  EXPECT_TRUE(take_events().size() == 5u);
}

TEST_F(MemoryCommandsTest, PreviewUsesTheOpenFolderTheTeammateAndTheMission) {
  // With no folder, teammate or mission the text is null and not an empty string. Comparing the
  // dump also fixes the order of the keys.
  EXPECT_EQ(harness.ok("memory_preview", {{"profileId", nullptr}, {"missionId", nullptr}}).dump(),
            R"({"text":null,"ids":[],"leftOut":0})");
  add_teammate(7, "Ann");
  add_mission("m", "/elsewhere", 1);
  harness.open_workspace({root});
  const std::int64_t folder_id = add("workspace", kAbsent, "note", "f")["entry"]["id"];
  const std::int64_t agent_id = add("agent", "7", "note", "a")["entry"]["id"];
  const std::int64_t mission_id = add("mission", "m", "note", "m")["entry"]["id"];
  EXPECT_EQ(harness.ok("memory_preview")["ids"], Json::array({folder_id}));
  // An unknown teammate adds nothing to the preview and is not an error, whereas `memory_add`
  // refuses one.
  EXPECT_EQ(harness.ok("memory_preview", {{"profileId", 99}})["ids"], Json::array({folder_id}));
  const Json all = harness.ok("memory_preview", {{"profileId", 7}, {"missionId", "m"}});
  EXPECT_EQ(all["ids"], Json::array({folder_id, agent_id, mission_id}));
  // Each entry is a line labelled with its scope, in the same order as `ids`. Only the end is
  // compared, so the wording before the entries can change without breaking this test.
  EXPECT_TRUE(all["text"].get<std::string>().ends_with("\n- [folder] f\n- [teammate] a\n- [mission] m"));
  EXPECT_EQ(all["leftOut"], 0);
}

}  // namespace
}  // namespace zolt
