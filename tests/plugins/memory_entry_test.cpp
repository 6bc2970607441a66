#include "plugins/memory_entry.h"

#include <gtest/gtest.h>

#include <string>

#include "plugins/memory_redaction.h"
#include "store/db_open.h"
#include "support/temp_dir.h"

namespace zolt::plugins {
namespace {

std::string repeat(std::string_view piece, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += piece;
  return text;
}

TEST(ValidateMemoryText, CleansOrRefuses) {
  const struct {
    std::string text;
    std::string expected;  // the cleaned text, or the refusal's text
    bool ok;
  } cases[] = {
      {"first\r\nsecond\rthird", "first\nsecond\nthird", true},
      {"\n\n  keep\tthis\n  \n", "keep\tthis", true},
      {" \t\r\n \u3000", "a memory entry needs some text", false},
      {repeat("\U0001F600", 2000), repeat("\U0001F600", 2000), true},
      {repeat("\U0001F600", 2001), "a memory entry is at most 2000 characters", false},
      // A CR LF pair is one character.
      {repeat("a", 1998) + "\r\nb", repeat("a", 1998) + "\nb", true},
      {repeat("a", 1999) + "\r\nb", "a memory entry is at most 2000 characters", false},
      {"\vat the ends\f", "at the ends", true},
      {"inside\vtext", "a memory entry cannot contain control characters", false},
      {"inside\ftext", "a memory entry cannot contain control characters", false},
      {"c1 \u0085 inside", "a memory entry cannot contain control characters", false},
  };
  for (const auto& c : cases) {
    const auto result = validate_memory_text(c.text);
    ASSERT_EQ(result.has_value(), c.ok) << c.text.substr(0, 40);
    if (c.ok) {
      EXPECT_EQ(result->text, c.expected);
      EXPECT_TRUE(result->redacted.empty());
    } else {
      EXPECT_EQ(result.error().kind(), ErrorKind::InvalidInput);
      EXPECT_EQ(result.error().text(), c.expected);
    }
  }
}

TEST(ValidateMemoryText, RedactsSecretsByLabel) {
  const std::string letters30 = repeat("a", 30);
  const std::string github1 = "ghp_" + repeat("A1", 18);
  const std::string github2 = "github_pat_" + repeat("b", 40);
  const std::string anthropic = "sk-ant-api03-" + repeat("x", 40);
  const std::string aws = "AKIA" + repeat("Z", 16);
  const std::string pem = "-----BEGIN RSA PRIVATE KEY-----\nMIIEow\nIBAAK\n-----END RSA PRIVATE KEY-----";
  const struct {
    std::string text;
    std::string expected;
    RedactionCounts counts;
  } cases[] = {
      {"Authorization: Bearer " + letters30, "Authorization: Bearer [REDACTED: Bearer token]", {{"Bearer token", 1}}},
      {"bearer " + letters30, "bearer " + letters30, {}},
      {"password: [REDACTED: Assigned secret]", "password: [REDACTED: Assigned secret]", {}},
      {"client_secret=abcdefghij", "client_secret=abcdefghij", {}},
      {"secret=abcdefghij", "secret=[REDACTED: Assigned secret]", {{"Assigned secret", 1}}},
      {"API-Key: abcdefghij", "API-Key: [REDACTED: Assigned secret]", {{"Assigned secret", 1}}},
      {"PASSWD = \"hunter2hunter2\" ok", "PASSWD = \"[REDACTED: Assigned secret]\" ok", {{"Assigned secret", 1}}},
      {"token: short", "token: short", {}},
      {"use " + github1 + " and " + github2,
       "use [REDACTED: GitHub token] and [REDACTED: GitHub token]",
       {{"GitHub token", 2}}},
      // The name in front of a value an earlier pattern replaced stays as it is.
      {"token: " + github1, "token: [REDACTED: GitHub token]", {{"GitHub token", 1}}},
      {anthropic, "[REDACTED: Anthropic key]", {{"Anthropic key", 1}}},
      {"sk-proj-" + repeat("k", 24), "[REDACTED: OpenAI-style key]", {{"OpenAI-style key", 1}}},
      {aws + " " + anthropic,
       "[REDACTED: AWS access key] [REDACTED: Anthropic key]",
       {{"AWS access key", 1}, {"Anthropic key", 1}}},
      {aws + "X", aws + "X", {}},
      {"AIza" + repeat("g", 35), "[REDACTED: Google API key]", {{"Google API key", 1}}},
      {"xoxb-1234567890-abc", "[REDACTED: Slack token]", {{"Slack token", 1}}},
      {"key:\n" + pem + "\nafter", "key:\n[REDACTED: Private key]\nafter", {{"Private key", 1}}},
  };
  for (const auto& c : cases) {
    const auto result = validate_memory_text(c.text);
    ASSERT_TRUE(result.has_value()) << c.text;
    EXPECT_EQ(result->text, c.expected) << c.text;
    EXPECT_EQ(result->redacted, c.counts) << c.text;
    // Cleaning a cleaned text changes nothing.
    const auto again = validate_memory_text(result->text);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->text, result->text);
    EXPECT_TRUE(again->redacted.empty()) << result->text;
  }
}

TEST(ValidateMemoryText, CountsAreWrittenInLabelByteOrder) {
  const auto cleaned = validate_memory_text("sk-ant-" + repeat("q", 20) + " AKIA" + repeat("Q", 16)).value();
  const MemoryEntry entry;
  const Json saved = saved_memory_entry_json(entry, cleaned.redacted);
  std::vector<std::string> labels;
  for (const auto& [label, count] : saved["redacted"].items()) labels.push_back(label);
  EXPECT_EQ(labels, (std::vector<std::string>{"AWS access key", "Anthropic key"}));
  EXPECT_EQ(saved_memory_entry_json(entry, {})["redacted"], Json::object());
  EXPECT_EQ(memory_redaction_patterns().size(), 9u);
}

class MemoryStoreTest : public ::testing::Test {
 protected:
  MemoryStoreTest() : db(store::db_open(dir.path() + "/zolt.db").value()) {}

  Result<InsertedMemoryEntry> insert(MemoryScope scope, std::string_view scope_id, std::string_view text = "a note") {
    return memory_insert(db, scope, scope_id, MemoryKind::Note, "user", text);
  }

  test::TempDir dir;
  store::Connection db;
};

TEST_F(MemoryStoreTest, InsertStoresAnEnabledEntryAndReadsItBack) {
  const auto inserted =
      memory_insert(db, MemoryScope::Agent, "7", MemoryKind::Verified, "kestravo", "  secret: abcdefghijk  ");
  ASSERT_TRUE(inserted.has_value());
  const MemoryEntry& entry = inserted->entry;
  EXPECT_EQ(entry.scope, MemoryScope::Agent);
  EXPECT_EQ(entry.scope_id, "7");
  EXPECT_EQ(entry.kind, MemoryKind::Verified);
  EXPECT_EQ(entry.source, "kestravo");
  EXPECT_EQ(entry.text, "secret: [REDACTED: Assigned secret]");
  EXPECT_FALSE(entry.disabled);
  EXPECT_EQ(entry.created_ms, entry.updated_ms);
  EXPECT_EQ(inserted->cleaned.redacted, (RedactionCounts{{"Assigned secret", 1}}));
  const Json json = memory_entry_to_json(memory_get(db, entry.id).value());
  EXPECT_EQ(json.dump(), Json({{"id", entry.id},
                               {"scope", "agent"},
                               {"scopeId", "7"},
                               {"kind", "verified"},
                               {"source", "kestravo"},
                               {"text", "secret: [REDACTED: Assigned secret]"},
                               {"disabled", false},
                               {"createdMs", entry.created_ms},
                               {"updatedMs", entry.updated_ms}})
                             .dump());
}

TEST_F(MemoryStoreTest, TheTextIsCheckedBeforeTheScopeId) {
  const struct {
    std::string scope_id;
    std::string text;
    std::string refusal;
  } cases[] = {
      {" ", "a note", "a memory entry needs the folder, teammate or mission it belongs to"},
      {"", "a note", "a memory entry needs the folder, teammate or mission it belongs to"},
      {" ", "  ", "a memory entry needs some text"},
  };
  for (const auto& c : cases) {
    const auto result = insert(MemoryScope::Mission, c.scope_id, c.text);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), ErrorKind::InvalidInput);
    EXPECT_EQ(result.error().text(), c.refusal);
  }
  EXPECT_EQ(db.query_int64("SELECT COUNT(*) FROM memory_entries").value(), 0);
  // The scope id is kept as given, blanks included.
  EXPECT_EQ(insert(MemoryScope::Mission, " m1 ")->entry.scope_id, " m1 ");
}

TEST_F(MemoryStoreTest, AScopeHoldsAtMost200EntriesDisabledOnesIncluded) {
  for (int i = 0; i < 199; ++i) ASSERT_TRUE(insert(MemoryScope::Mission, "M-abc").has_value());
  ASSERT_TRUE(memory_set_disabled(db, 1, true).has_value());
  EXPECT_TRUE(insert(MemoryScope::Mission, "m-ABC").has_value());  // the 200th; mission ids ignore ASCII case
  const auto refused = insert(MemoryScope::Mission, "M-ABC");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), ErrorKind::Conflict);
  EXPECT_EQ(app_error_message(refused.error()), "this memory already holds 200 entries; delete some first");
  EXPECT_TRUE(insert(MemoryScope::Mission, "other").has_value());
  EXPECT_TRUE(insert(MemoryScope::Agent, "M-abc").has_value());
}

TEST_F(MemoryStoreTest, FolderScopesCompareExactlyOtherScopesWithoutCase) {
  const std::int64_t upper = insert(MemoryScope::Workspace, "/home/Ann/Proj")->entry.id;
  const std::int64_t lower = insert(MemoryScope::Workspace, "/home/ann/proj")->entry.id;
  const std::int64_t mission = insert(MemoryScope::Mission, "Mission-A")->entry.id;
  const auto ids = [](const std::vector<MemoryEntry>& entries) {
    std::vector<std::int64_t> out;
    for (const auto& entry : entries) out.push_back(entry.id);
    return out;
  };
  EXPECT_EQ(ids(memory_list_scope(db, MemoryScope::Workspace, "/home/ann/proj").value()),
            std::vector<std::int64_t>{lower});
  EXPECT_EQ(ids(memory_list_scope(db, MemoryScope::Workspace, "/home/Ann/Proj").value()),
            std::vector<std::int64_t>{upper});
  EXPECT_EQ(ids(memory_list_scope(db, MemoryScope::Mission, "mission-a").value()), std::vector<std::int64_t>{mission});
  EXPECT_TRUE(memory_list_scope(db, MemoryScope::Agent, "Mission-A").value().empty());
}

TEST_F(MemoryStoreTest, GetUpdateDisableAndDeleteAnswerNotFoundForUnknownIds) {
  const auto missing = memory_get(db, 41);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(app_error_message(missing.error()), "not found: memory entry 41");
  EXPECT_EQ(memory_update(db, 41, MemoryKind::Guess, "x").error().text(), "memory entry 41");
  EXPECT_EQ(memory_set_disabled(db, 41, true).error().text(), "memory entry 41");
  EXPECT_TRUE(memory_delete(db, 41).has_value());

  const MemoryEntry entry = insert(MemoryScope::Agent, "3", "old")->entry;
  ASSERT_TRUE(db.exec_script("UPDATE memory_entries SET created_ms = 1, updated_ms = 1").has_value());
  const MemoryEntry updated = memory_update(db, entry.id, MemoryKind::Guess, "new").value();
  EXPECT_EQ(updated.kind, MemoryKind::Guess);
  EXPECT_EQ(updated.text, "new");
  EXPECT_EQ(updated.scope_id, "3");
  EXPECT_EQ(updated.created_ms, 1);
  EXPECT_GT(updated.updated_ms, 1);
}

TEST_F(MemoryStoreTest, ACommittedUpdateIsAnsweredEvenWhenItsReadBackFails) {
  const MemoryEntry entry = insert(MemoryScope::Agent, "3", "old")->entry;
  // A trigger spoils the row right after the update, so that only the read-back fails.
  ASSERT_TRUE(db.exec_script("PRAGMA ignore_check_constraints = ON;"
                             "CREATE TEMP TRIGGER spoil AFTER UPDATE OF text ON memory_entries BEGIN "
                             "UPDATE memory_entries SET scope = 'bogus' WHERE id = NEW.id; END")
                  .has_value());
  const auto updated = memory_update(db, entry.id, MemoryKind::Verified, "new");
  ASSERT_TRUE(updated.has_value()) << updated.error().text();
  EXPECT_EQ(updated->id, entry.id);
  EXPECT_EQ(updated->scope, MemoryScope::Agent);
  EXPECT_EQ(updated->kind, MemoryKind::Verified);
  EXPECT_EQ(updated->text, "new");
  EXPECT_FALSE(memory_get(db, entry.id).has_value());
  EXPECT_EQ(db.query_int64("SELECT COUNT(*) FROM memory_entries WHERE text = 'new' AND kind = 'verified'").value(), 1);
}

TEST_F(MemoryStoreTest, AnUnknownStoredNameFailsTheReadAsADatabaseError) {
  ASSERT_TRUE(db.exec_script("PRAGMA ignore_check_constraints = ON;"
                             "INSERT INTO memory_entries (scope, scope_id, kind, source, text, created_ms, updated_ms) "
                             "VALUES ('agent', '1', 'rumour', 'user', 't', 1, 1),"
                             "('team', '1', 'note', 'user', 't', 1, 1)")
                  .has_value());
  const auto kind = memory_get(db, 1);
  ASSERT_FALSE(kind.has_value());
  EXPECT_EQ(kind.error().kind(), ErrorKind::Db);
  EXPECT_NE(kind.error().text().find("not a kind of memory entry: rumour"), std::string::npos);
  const auto scope = memory_get(db, 2);
  ASSERT_FALSE(scope.has_value());
  EXPECT_NE(scope.error().text().find("not a memory scope: team"), std::string::npos);
  EXPECT_FALSE(memory_list_scope(db, MemoryScope::Agent, "1").has_value());
}

TEST(MemoryArgs, ReadNamesOrSingleKeyObjects) {
  EXPECT_EQ(MemoryKindArg::from_json_value("guess")->kind, MemoryKind::Guess);
  EXPECT_EQ(MemoryKindArg::from_json_value(Json{{"verified", nullptr}})->kind, MemoryKind::Verified);
  EXPECT_EQ(MemoryScopeArg::from_json_value("mission")->scope, MemoryScope::Mission);
  EXPECT_EQ(MemoryKindArg::from_json_value("Note").error(),
            "unknown variant `Note`, expected one of `verified`, `note`, `guess`");
  EXPECT_FALSE(MemoryKindArg::from_json_value(Json{{"note", 1}}).has_value());
  EXPECT_FALSE(MemoryScopeArg::from_json_value(3).has_value());
}

}  // namespace
}  // namespace zolt::plugins
