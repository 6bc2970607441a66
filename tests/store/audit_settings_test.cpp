/*
 * Runs the audit log, the settings table and the key checks against a real database file in a
 * temporary folder. The audit and settings tests reach the database through a lock that hands out
 * the one connection, so each test lets go of it before calling anything that needs the database
 * itself. Audit rows are written in three ways: an insert that reports its error, a record call
 * that drops it, and a background call that returns before the row exists. The key tests need no
 * database and pin down lengths, characters and exact messages.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

#include "db_helpers.h"
#include "store/audit.h"
#include "store/db_open.h"
#include "store/settings.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace zolt::store {
namespace {

using test::eventually;
using test::query;

// dir must stay declared before db: members are built in this order and destroyed in reverse, so
// the folder exists when the file is opened and the connection is closed before the folder goes.
class StoreTest : public ::testing::Test {
 protected:
  StoreTest() : db(db_open(dir / "zolt.db").value()) {}
  test::TempDir dir;
  Database db;
};

TEST_F(StoreTest, AuditListsNewestFirstWithinItsLimits) {
  {
    // Held in its own block so that the lock is given back before it is taken again below.
    auto connection = db.lock();
    // One transaction around the loop spares a separate commit for each of the 5100 rows. That
    // number is above the upper limit of 5000, so the clamping can be seen.
    ASSERT_TRUE(connection->exec_script("BEGIN").has_value());
    for (int i = 0; i < 5100; ++i) {
      ASSERT_TRUE(audit_insert(*connection, "app", "test.action", std::to_string(i), std::nullopt).has_value());
    }
    ASSERT_TRUE(connection->exec_script("COMMIT").has_value());
  }
  auto connection = db.lock();
  // No limit means 200 rows, 10,000 is cut to 5000, and 0 is a real limit that gives an empty
  // list, not the default.
  const struct {
    std::optional<std::uint32_t> limit;
    std::size_t expected;
  } cases[] = {{std::nullopt, 200}, {10'000, 5000}, {0, 0}, {3, 3}};
  for (const auto& c : cases) {
    const Json entries = audit_entries(*connection, c.limit).value();
    EXPECT_EQ(entries.size(), c.expected);
  }
  const Json two = audit_entries(*connection, 2).value();
  // The targets run from "0" to "5099", so the last one inserted has to come first.
  EXPECT_EQ(two[0]["target"], "5099");
  EXPECT_EQ(two[1]["target"], "5098");
  EXPECT_GT(two[0]["id"].get<std::int64_t>(), two[1]["id"].get<std::int64_t>());
}

TEST_F(StoreTest, AuditEntryKeysAndNulls) {
  audit_record(db, "export.save");
  auto connection = db.lock();
  const Json entries = audit_entries(*connection, std::nullopt).value();
  ASSERT_EQ(entries.size(), 1u);
  const Json& entry = entries[0];
  std::vector<std::string> keys;
  for (const auto& [key, value] : entry.items()) keys.push_back(key);
  // The keys are not in alphabetical order, so this also fixes the order in which they are written
  // out.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "tsMs", "actor", "action", "target", "detail"}));
  EXPECT_EQ(entry["actor"], "user");
  EXPECT_EQ(entry["action"], "export.save");
  EXPECT_TRUE(entry["target"].is_null());
  EXPECT_TRUE(entry["detail"].is_null());
  // The bound lies in November 2023 when read as milliseconds; a time stored in seconds would be
  // far below it.
  EXPECT_GT(entry["tsMs"].get<std::uint64_t>(), 1'700'000'000'000u);
}

TEST_F(StoreTest, AuditRecordSwallowsAFailedWrite) {
  {
    auto connection = db.lock();
    // SQLite then refuses writes on this connection. The setting outlives the block, so the
    // audit_record call below meets it too.
    ASSERT_TRUE(connection->exec_script("PRAGMA query_only = ON").has_value());
    EXPECT_EQ(audit_insert(*connection, "user", "x.y", std::nullopt, std::nullopt).error().kind(), ErrorKind::Db);
  }
  audit_record(db, "git.push", "origin");
  auto connection = db.lock();
  EXPECT_EQ(query(*connection, "SELECT count(*) FROM audit_log"), 0);
}

// A caller answering before the row is written: the call returns while another holds the database,
// and the row follows once it is free.
TEST(AuditInBackground, ReturnsWhileTheDatabaseIsHeldAndWritesOnceFree) {
  test::TempDir dir;
  // Shared because the write can still be waiting after the call has returned; the lambda takes
  // its own copy of the pointer.
  auto db = std::make_shared<Database>(db_open(dir / "zolt.db").value());
  {
    auto held = db->lock();
    auto call = std::async(std::launch::async, [db] { audit_record_in_background(db, "lsp.start", "/usr/bin/clangd", "cpp"); });
    ASSERT_EQ(call.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "the call waited for the database";
    EXPECT_EQ(query(*held, "SELECT count(*) FROM audit_log"), 0);
  }
  Json entries = Json::array();
  eventually([&] {
    // The lock is taken afresh for each look and released at its end, which leaves the pending
    // write a chance to get in.
    auto connection = db->lock();
    entries = audit_entries(*connection, std::nullopt).value();
    return !entries.empty();
  });
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["action"], "lsp.start");
  EXPECT_EQ(entries[0]["target"], "/usr/bin/clangd");
  EXPECT_EQ(entries[0]["detail"], "cpp");
}

TEST_F(StoreTest, SettingsStoreReplaceDeleteAndSkipBrokenRows) {
  auto connection = db.lock();
  // "b" is stored before "a" so that finding "a" first below shows the map is ordered by key.
  ASSERT_TRUE(settings_store(*connection, "user", "b", Json{{"x", 1}}).has_value());
  ASSERT_TRUE(settings_store(*connection, "user", "a", Json(1)).has_value());
  ASSERT_TRUE(settings_store(*connection, "user", "a", Json("two")).has_value());
  ASSERT_TRUE(settings_store(*connection, "prefs", "a", Json(true)).has_value());
  // Written with plain SQL because settings_store takes a Json value and could not produce this
  // text. Loading must leave the row out and still return the other two.
  ASSERT_TRUE(connection->exec_script("INSERT INTO settings VALUES ('user', 'c', 'not json', 1)").has_value());
  EXPECT_EQ(query(*connection, "SELECT count(*) FROM settings WHERE scope = 'user' AND key = 'a'"), 1);
  EXPECT_EQ(query(*connection, "SELECT count(*) FROM settings WHERE value = '{\"x\":1}'"), 1);

  auto user = settings_load(*connection, "user").value();
  ASSERT_EQ(user.size(), 2u);
  EXPECT_EQ(user.begin()->first, "a");
  EXPECT_EQ(user["a"], Json("two"));
  // An empty optional deletes the row. The next line does the same for a key that was never
  // stored, which also counts as success.
  ASSERT_TRUE(settings_store(*connection, "user", "a", std::nullopt).has_value());
  ASSERT_TRUE(settings_store(*connection, "user", "never", std::nullopt).has_value());
  EXPECT_EQ(settings_load(*connection, "user").value().count("a"), 0u);
  EXPECT_EQ(settings_load(*connection, "prefs").value().at("a"), Json(true));
}

TEST(KeyRules, SettingKeys) {
  for (const std::string& key :
       std::vector<std::string>{"editor.fontSize", "layout[main]/width", "$schema", "a@b-c_d", std::string(200, 'k')}) {
    EXPECT_TRUE(check_setting_key(key).has_value()) << key;
  }
  // 201 characters is one too many, as 200 passed above. The others fail on emptiness, a space, a
  // non-ASCII letter and a colon.
  for (const std::string& key : std::vector<std::string>{std::string(), std::string(201, 'k'), std::string("a b"),
                                                         std::string("caf\xC3\xA9"), std::string("a:b")}) {
    const auto refused = check_setting_key(key);
    ASSERT_FALSE(refused.has_value()) << key;
    // The key is repeated in the message as it is, while preference keys below are quoted and
    // escaped.
    EXPECT_EQ(app_error_message(refused.error()), "invalid input: invalid setting key: " + key);
  }
}

TEST(KeyRules, PreferenceKeys) {
  std::string long_key;
  for (int i = 0; i < 400; ++i) long_key += "\xC3\xA9";  // 400 characters, 800 bytes
  EXPECT_TRUE(check_pref_key(long_key).has_value());
  EXPECT_TRUE(check_pref_key("with spaces and \xE2\x80\xA8 separator").has_value());
  // One more character makes 401. The 800 bytes passed above, so the limit counts characters and
  // not bytes.
  EXPECT_FALSE(check_pref_key(long_key + "e").has_value());
  const struct {
    std::string key;
    std::string message;
  } refused[] = {
      {"", "invalid preference key: \"\""},
      {"a\nb", "invalid preference key: \"a\\nb\""},
      {std::string("t\tq\"\\\r", 6) + std::string(1, '\0'), "invalid preference key: \"t\\tq\\\"\\\\\\r\\0\""},
      {"x\x7f", "invalid preference key: \"x\\u{7f}\""},
      {"c1\xC2\x85", "invalid preference key: \"c1\\u{85}\""},
      {"\x01\xC2\xA0\xCC\x81", "invalid preference key: \"\\u{1}\\u{a0}\xCC\x81\""},
  };
  for (const auto& c : refused) {
    const auto result = check_pref_key(c.key);
    ASSERT_FALSE(result.has_value()) << c.message;
    EXPECT_EQ(result.error().kind(), ErrorKind::InvalidInput);
    EXPECT_EQ(result.error().text(), c.message);
  }
}

}  // namespace
}  // namespace zolt::store
