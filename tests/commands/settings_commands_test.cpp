/*
 * Runs the settings, preference and audit commands against a database in a temporary folder and
 * checks their JSON answers and the rows they leave behind. The fixture tests send commands
 * through ok and err, and go straight to state->db for a row count, a forced write failure or a
 * malformed row. The last test starts the built zolt-invoke program instead, so arguments, exit
 * code, printed answer and database file are checked across separate processes.
 */
#include <gtest/gtest.h>

#include "base/process.h"
#include "store/audit.h"
#include "store/hotkey_choice.h"
#include "store_fixture.h"

namespace zolt {
namespace {

using test::StoreCommandTest;

TEST_F(StoreCommandTest, UserSettingsRoundTrip) {
  EXPECT_EQ(ok("settings_get_user", Json::object()), Json::object());
  EXPECT_TRUE(ok("settings_set_user", {{"key", "editor.fontSize"}, {"value", 14}}).is_null());
  ok("settings_set_user", {{"key", "b.list"}, {"value", Json::array({1, "x"})}});
  ok("settings_set_user", {{"key", "editor.fontSize"}, {"value", 15}});
  // Storing a key again replaces its row: 14 and then 15 leave one row, not two.
  EXPECT_EQ(count("SELECT count(*) FROM settings WHERE key = 'editor.fontSize'"), 1);
  const Json all = ok("settings_get_user", Json::object());
  // Comparing the text also pins the order: b.list comes first although the font size was stored
  // before it.
  EXPECT_EQ(all.dump(), R"({"b.list":[1,"x"],"editor.fontSize":15})");
  // A null value removes the key, and so does a call without a value on the next line; the final
  // read is therefore an empty object.
  ok("settings_set_user", {{"key", "editor.fontSize"}, {"value", nullptr}});
  ok("settings_set_user", {{"key", "b.list"}});
  EXPECT_EQ(ok("settings_get_user", Json::object()), Json::object());
}

TEST_F(StoreCommandTest, BadSettingKeyIsRefusedAndNothingStored) {
  EXPECT_EQ(err("settings_set_user", {{"key", "a b"}, {"value", 1}}),
            error("InvalidInput", "invalid input: invalid setting key: a b"));
  EXPECT_EQ(count("SELECT count(*) FROM settings"), 0);
  // A missing argument is answered with a bare string, not with the kind and message object that a
  // refused key gives.
  EXPECT_EQ(
      err("settings_set_user", {{"value", 1}}),
      Json("invalid args `key` for command `settings_set_user`: command settings_set_user missing required key key"));
}

TEST_F(StoreCommandTest, StoringTheHotkeySwitchesTheLiveChord) {
  // Matching is exact: "Ctrl+Win", the number 1 and null give CtrlShiftWin. Neighbouring rows
  // expect different chords, so a chord left over from the row before cannot pass.
  const struct {
    Json value;
    store::HotkeyChord chord;
  } cases[] = {
      {"off", store::HotkeyChord::Off},
      {"ctrl+shift+space", store::HotkeyChord::CtrlShiftSpace},
      {"Ctrl+Win", store::HotkeyChord::CtrlShiftWin},
      {"ctrl+win", store::HotkeyChord::CtrlWin},
      {1, store::HotkeyChord::CtrlShiftWin},
      {"ctrl+win", store::HotkeyChord::CtrlWin},
      {nullptr, store::HotkeyChord::CtrlShiftWin},
  };
  for (const auto& c : cases) {
    ok("settings_set_user", {{"key", "voice.dictation.hotkey"}, {"value", c.value}});
    EXPECT_EQ(store::hotkey_choice(), c.chord) << c.value.dump();
  }
  // A store that fails leaves the chord alone.
  ok("settings_set_user", {{"key", "voice.dictation.hotkey"}, {"value", "off"}});
  {
    // With query_only on, SQLite refuses writes on this connection. The braces end the hold on it
    // before the next command needs it.
    auto connection = state->db->lock();
    ASSERT_TRUE(connection->exec_script("PRAGMA query_only = ON").has_value());
  }
  const Json refused = err("settings_set_user", {{"key", "voice.dictation.hotkey"}, {"value", "ctrl+win"}});
  EXPECT_EQ(refused["kind"], "Db");
  EXPECT_EQ(store::hotkey_choice(), store::HotkeyChord::Off);
  // The chord is not part of the fixture's state, so it is put back for later tests in the same
  // process.
  store::set_hotkey_choice(store::HotkeyChord::CtrlShiftWin);
}

TEST_F(StoreCommandTest, PreferencesRoundTrip) {
  EXPECT_TRUE(ok("prefs_get", {{"key", "layout main"}}).is_null());
  ok("prefs_set", {{"key", "layout main"}, {"value", {{"w", 3}}}});
  EXPECT_EQ(ok("prefs_get", {{"key", "layout main"}}), (Json{{"w", 3}}));
  // Preferences are kept apart from user settings, and their keys may contain a space, which a
  // setting key may not.
  EXPECT_TRUE(ok("settings_get_user", Json::object()).empty());
  ok("prefs_set", {{"key", "layout main"}, {"value", nullptr}});
  EXPECT_TRUE(ok("prefs_get", {{"key", "layout main"}}).is_null());
  EXPECT_EQ(err("prefs_get", {{"key", "a\nb"}}),
            error("InvalidInput", "invalid input: invalid preference key: \"a\\nb\""));
  {
    // The stored text '{' is not valid JSON; such a row reads as null instead of failing the
    // command.
    auto connection = state->db->lock();
    ASSERT_TRUE(connection->exec_script("INSERT INTO settings VALUES ('prefs', 'broken', '{', 1)").has_value());
  }
  EXPECT_TRUE(ok("prefs_get", {{"key", "broken"}}).is_null());
}

TEST_F(StoreCommandTest, AuditListLimitsAndRefusals) {
  EXPECT_EQ(ok("audit_list", Json::object()), Json::array());
  store::audit_record(*state->db, "git.push", std::string_view("origin"), std::string_view("main"));
  store::audit_record(*state->db, "git.pull");
  const Json all = ok("audit_list", {{"limit", nullptr}});
  ASSERT_EQ(all.size(), 2u);
  // Newest first: the pull was recorded second and is listed first.
  EXPECT_EQ(all[0]["action"], "git.pull");
  EXPECT_EQ(all[1]["target"], "origin");
  EXPECT_EQ(all[1]["detail"], "main");
  EXPECT_EQ(ok("audit_list", {{"limit", 1}}).size(), 1u);
  // Zero means no rows, not no limit.
  EXPECT_EQ(ok("audit_list", {{"limit", 0}}), Json::array());
  EXPECT_EQ(err("audit_list", {{"limit", -1}}),
            Json("invalid args `limit` for command `audit_list`: invalid value: integer `-1`, expected u32"));
}

// The built test tool runs a command on a real data folder: the database is created on the way.
TEST(ZoltInvoke, RunsStoreCommandsOnARealDataFolder) {
  test::TempDir dir;
  const std::string tool = std::string(ZOLT_BINARY_DIR) + "/tests/tools/zolt-invoke";
  const auto run = [&](const std::string& command, const std::string& args) {
    base::SpawnOptions options;
    options.argv = {tool, "--data-dir", dir.path(), command, args};
    options.stdout_mode = base::Stdio::Pipe;
    auto result = base::run_capture(options, 20'000);
    EXPECT_TRUE(result.has_value());
    // If the tool cannot be run, the failure is recorded above and an empty result lets the
    // remaining checks go on.
    return result.value_or(base::CapturedRun{});
  };
  const auto set = run("settings_set_user", R"({"key":"workbench.theme","value":"zolt-dark"})");
  EXPECT_EQ(set.status.code, 0);
  EXPECT_EQ(set.out, "null\n");
  // A second process reads the value, so the first must have written it to disk.
  const auto get = run("settings_get_user", "{}");
  EXPECT_EQ(get.out, "{\"workbench.theme\":\"zolt-dark\"}\n");
  // A new database has no bookmark 42. The error is printed on standard output too, and the exit
  // code 1 tells it from an answer.
  const auto bad = run("bookmark_rename", R"({"id":42,"label":"x"})");
  EXPECT_EQ(bad.status.code, 1);
  EXPECT_EQ(bad.out, "{\"kind\":\"NotFound\",\"message\":\"not found: bookmark 42\"}\n");
  EXPECT_TRUE(std::filesystem::exists(dir / "zolt.db"));
}

}  // namespace
}  // namespace zolt
