/*
 * Runs the bookmark, export and audit commands through the store fixture and compares their
 * answers and errors word for word. The bookmark tests mostly add rows through the command itself
 * and read them back with bookmark_list; one fills the table directly to reach the list limits.
 * The export tests first install a recording save dialog, then compare the written file, the
 * recorded requests and the audit list. Refusals come in two shapes: an object with a kind and a
 * message when the command rejects a value, and a plain string when the arguments cannot be
 * decoded.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/dialogs.h"
#include "store_fixture.h"
#include "support/file_text.h"

namespace zolt {
namespace {

using test::StoreCommandTest;

// Fields in `extra` are written last, so they can add to the three basic ones or replace them.
Json note(const std::string& label, const std::string& content, Json extra = Json::object()) {
  Json bookmark = {{"label", label}, {"kind", "note"}, {"content", content}};
  for (const auto& [key, value] : extra.items()) bookmark[key] = value;
  return Json{{"bookmark", bookmark}};
}

std::vector<std::string> labels(const Json& list) {
  std::vector<std::string> out;
  for (const auto& item : list) out.push_back(item["label"]);
  return out;
}

TEST_F(StoreCommandTest, BookmarkAddAnswersTheStoredRow) {
  const Json added =
      ok("bookmark_add",
         note("  padded label  ", "  kept  ",
              {{"source", "pane 1"}, {"engine", "claude"}, {"sessionId", 7}, {"workspace", "/w"}, {"unknown", true}}));
  // Keys are compared as an ordered list, so both the set of fields and their order in the answer
  // are fixed. The `unknown` field sent above must not come back.
  std::vector<std::string> keys;
  for (const auto& [key, value] : added.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "label", "kind", "content", "source", "engine", "sessionId",
                                            "workspace", "createdMs"}));
  EXPECT_EQ(added["label"], "padded label");
  // Only the label is trimmed; spaces around the content belong to the user's text and are stored
  // as they are.
  EXPECT_EQ(added["content"], "  kept  ");
  EXPECT_EQ(added["sessionId"], 7);
  EXPECT_EQ(added["source"], "pane 1");
  // An explicit null counts as a missing field, and both come back as null rather than being left
  // out of the row.
  const Json bare = ok("bookmark_add", note("b", "c", {{"sessionId", nullptr}, {"source", nullptr}}));
  EXPECT_TRUE(bare["sessionId"].is_null());
  EXPECT_TRUE(bare["source"].is_null());
  EXPECT_TRUE(bare["workspace"].is_null());
  EXPECT_EQ(bare["id"].get<std::int64_t>(), added["id"].get<std::int64_t>() + 1);
}

TEST_F(StoreCommandTest, BookmarkAddRefusals) {
  const std::string long_content(200'001, 'x');
  // Each of these 200,000 characters takes two bytes, 400,000 in total, and the bookmark is still
  // accepted. The limit therefore counts characters, while the 200,001 single-byte ones above go
  // over it.
  std::string wide_content;
  for (int i = 0; i < 200'000; ++i) wide_content += "\xC3\xA9";
  EXPECT_TRUE(ok("bookmark_add", note("wide", wide_content)).is_object());
  const struct {
    Json args;
    Json answer;
  } cases[] = {
      {note(" \t ", "c"),
       error("InvalidInput", "invalid input: a bookmark needs a one-line label of at most 200 characters")},
      {note("a\nb", "c"),
       error("InvalidInput", "invalid input: a bookmark needs a one-line label of at most 200 characters")},
      {{{"bookmark", {{"label", "l"}, {"kind", "Note"}, {"content", "c"}}}},
       error("InvalidInput", "invalid input: unknown bookmark kind: Note")},
      {{{"bookmark", {{"label", "l"}, {"kind", " note"}, {"content", "c"}}}},
       error("InvalidInput", "invalid input: unknown bookmark kind:  note")},
      // Label is checked before kind, kind before content.
      {{{"bookmark", {{"label", ""}, {"kind", "x"}, {"content", long_content}}}},
       error("InvalidInput", "invalid input: a bookmark needs a one-line label of at most 200 characters")},
      {note("l", long_content),
       error("InvalidInput", "invalid input: bookmark content is longer than 200000 characters")},
      {note("l", "c", {{"sessionId", -1}}),
       "invalid args `bookmark` for command `bookmark_add`: invalid value: integer `-1`, expected u32"},
      {note("l", "c", {{"sessionId", 4294967296}}),
       "invalid args `bookmark` for command `bookmark_add`: invalid value: integer `4294967296`, expected u32"},
      {{{"bookmark", {{"kind", "note"}, {"content", "c"}}}},
       "invalid args `bookmark` for command `bookmark_add`: missing field `label`"},
  };
  // The dumped arguments are cut to 200 characters because some cases carry the oversized content.
  for (const auto& c : cases) EXPECT_EQ(err("bookmark_add", c.args), c.answer) << c.args.dump().substr(0, 200);
  // The one row is the wide bookmark added before the cases, so no refused call stored anything.
  EXPECT_EQ(count("SELECT count(*) FROM bookmarks"), 1);
}

// The query is plain text, not a pattern: `a_b` must not find `axb`, and `%` finds only `100%`,
// not every row. Case is ignored for ASCII letters alone, so `hello` finds `Hello World` but the
// upper-case accented query does not find its lower-case form.
TEST_F(StoreCommandTest, BookmarkSearchMatchesLiterally) {
  for (const char* text : {"a_b", "axb", "100%", "1000", "c:\\dir", "Hello World", "\xC3\xA9t\xC3\xA9"}) {
    ok("bookmark_add", note(std::string("label ") + text, text));
  }
  // The source is searched and the engine is not: `source pane` finds this row, `uniqueengine`
  // finds nothing.
  ok("bookmark_add", note("from source", "nothing", {{"source", "the SOURCE pane"}, {"engine", "uniqueengine"}}));
  const struct {
    Json query;
    std::vector<std::string> found;
  } cases[] = {
      {"a_b", {"label a_b"}},    {"%", {"label 100%"}},
      {"\\", {"label c:\\dir"}}, {"hello", {"label Hello World"}},
      {"\xC3\x89T\xC3\x89", {}}, {"source pane", {"from source"}},
      {"uniqueengine", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(labels(ok("bookmark_list", {{"query", c.query}})), c.found) << c.query.dump();
  // A blank, null or absent query means no filter: the seven texts plus the row with a source make
  // eight.
  EXPECT_EQ(ok("bookmark_list", {{"query", "   "}}).size(), 8u);
  EXPECT_EQ(ok("bookmark_list", {{"query", nullptr}}).size(), 8u);
  EXPECT_EQ(ok("bookmark_list", Json::object()).size(), 8u);
}

TEST_F(StoreCommandTest, BookmarkListOrderAndLimits) {
  {
    // Rows go in directly, in one transaction, because the test needs chosen times and more rows
    // than the upper limit of 2000. The block ends the use of this connection before the commands
    // below need the database.
    auto connection = state->db->lock();
    ASSERT_TRUE(connection->exec_script("BEGIN").has_value());
    for (int i = 0; i < 2100; ++i) {
      auto stmt =
          connection->prepare("INSERT INTO bookmarks (label, kind, content, created_ms) VALUES (?1, 'note', 'c', ?2)")
              .value();
      // The first two rows get time 5 and the other 2098 get time 1, so the oldest ids are the
      // newest bookmarks.
      ASSERT_TRUE(stmt.bind_all("b" + std::to_string(i), i < 2 ? 5 : 1).has_value());
      ASSERT_TRUE(stmt.run().has_value());
    }
    ASSERT_TRUE(connection->exec_script("COMMIT").has_value());
  }
  const Json first = ok("bookmark_list", Json::object());
  ASSERT_EQ(first.size(), 200u);
  // Same time: the higher id first.
  EXPECT_EQ(first[0]["label"], "b1");
  // Newest time first, then the higher id: b1 and b0 share time 5, and b2099 leads the rows with
  // time 1.
  EXPECT_EQ(first[1]["label"], "b0");
  EXPECT_EQ(first[2]["label"], "b2099");
  // A limit above 2000 is cut to 2000 instead of refused, and a limit of 0 gives an empty list,
  // not the default of 200.
  EXPECT_EQ(ok("bookmark_list", {{"limit", 5000}}).size(), 2000u);
  EXPECT_EQ(ok("bookmark_list", {{"limit", 0}}), Json::array());
}

TEST_F(StoreCommandTest, BookmarkRenameAndDelete) {
  const auto id = ok("bookmark_add", note("old", "c"))["id"].get<std::int64_t>();
  EXPECT_TRUE(ok("bookmark_rename", {{"id", id}, {"label", "  new  "}}).is_null());
  EXPECT_EQ(labels(ok("bookmark_list", Json::object())), std::vector<std::string>{"new"});
  EXPECT_EQ(err("bookmark_rename", {{"id", id}, {"label", "a\tb"}}),
            error("InvalidInput", "invalid input: a bookmark needs a one-line label of at most 200 characters"));
  // Renaming an unknown id is an error, but deleting one succeeds quietly, so a repeated delete
  // does no harm.
  EXPECT_EQ(err("bookmark_rename", {{"id", 999}, {"label", "x"}}), error("NotFound", "not found: bookmark 999"));
  EXPECT_TRUE(ok("bookmark_delete", {{"id", 999}}).is_null());
  EXPECT_TRUE(ok("bookmark_delete", {{"id", id}}).is_null());
  EXPECT_EQ(ok("bookmark_list", Json::object()), Json::array());
}

// Stands in for the window's save dialog: records each request and answers a fixed choice.
class RecordingDialog {
 public:
  explicit RecordingDialog(std::optional<std::string> answer) {
    // The provider holds `this`, so the dialog object must outlive its time as provider; the
    // destructor uninstalls it for that reason. An answer of nullopt plays a user who cancels.
    platform::set_dialog_provider(
        platform::DialogProvider{.save_file = [this, answer](const platform::SaveDialogRequest& request) {
          std::lock_guard lock(m_mutex);
          m_requests.push_back(request);
          return answer;
        }});
  }
  ~RecordingDialog() { platform::set_dialog_provider({}); }
  std::vector<platform::SaveDialogRequest> requests() {
    // Hands out a copy taken under the lock, so the caller can read it without holding the mutex.
    std::lock_guard lock(m_mutex);
    return m_requests;
  }

 private:
  std::mutex m_mutex;
  std::vector<platform::SaveDialogRequest> m_requests;
};

TEST_F(StoreCommandTest, ExportThroughTheDialogWritesAndRecords) {
  const std::string chosen = dir / "out.md";
  RecordingDialog dialog(chosen);
  {
    std::unique_lock lock(state->workspace_lock);
    state->workspace = std::vector<std::string>{"/first/root", "/second/root"};
  }
  // The old text is longer than the new one, so a write that did not truncate the file would leave
  // a tail behind.
  dir.write("out.md", "old content that is longer");
  EXPECT_EQ(ok("export_save", {{"defaultName", "a/b: c.md"}, {"content", "# hi"}}), Json(chosen));
  EXPECT_EQ(test::file_text(chosen), "# hi");
  const auto requests = dialog.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The slash and the colon are dropped from the suggested name, the space stays: `a/b: c.md`
  // becomes `ab c.md`. The filter is then derived from its extension.
  EXPECT_EQ(requests[0].default_name, "ab c.md");
  ASSERT_EQ(requests[0].filters.size(), 1u);
  EXPECT_EQ(requests[0].filters[0].name, "MD");
  EXPECT_EQ(requests[0].filters[0].extensions, std::vector<std::string>{"md"});
  // With several roots open, the dialog starts in the first one.
  EXPECT_EQ(requests[0].folder, "/first/root");
  const Json audit = ok("audit_list", Json::object());
  ASSERT_EQ(audit.size(), 1u);
  EXPECT_EQ(audit[0]["action"], "export.save");
  EXPECT_EQ(audit[0]["target"], chosen);
  EXPECT_TRUE(audit[0]["detail"].is_null());
}

TEST_F(StoreCommandTest, ExportSuggestsAFallbackNameWithoutFilterOrFolder) {
  RecordingDialog dialog(std::nullopt);
  // Nothing is left of `///` once the slashes are removed, so the fallback name is used, and
  // without a filter although it ends in .txt. The cancelled dialog answers null and writes no
  // audit entry.
  EXPECT_TRUE(ok("export_save", {{"defaultName", "///"}, {"content", "x"}}).is_null());
  const auto requests = dialog.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].default_name, "export.txt");
  EXPECT_TRUE(requests[0].filters.empty());
  EXPECT_TRUE(requests[0].folder.empty());
  EXPECT_EQ(ok("audit_list", Json::object()), Json::array());
}

TEST_F(StoreCommandTest, ExportSizeLimitComesFirst) {
  RecordingDialog dialog(dir / "big.txt");
  // One byte over 20 * 1024 * 1024 = 20971520 is refused before the dialog opens; exactly that
  // many bytes are still accepted below.
  EXPECT_EQ(err("export_save", {{"defaultName", "big.txt"}, {"content", std::string(20 * 1024 * 1024 + 1, 'x')}}),
            error("InvalidInput", "invalid input: the export is larger than 20 MB"));
  EXPECT_TRUE(dialog.requests().empty());
  EXPECT_EQ(ok("export_save", {{"defaultName", "big.txt"}, {"content", std::string(20 * 1024 * 1024, 'x')}}),
            Json(dir / "big.txt"));
  EXPECT_EQ(std::filesystem::file_size(dir / "big.txt"), 20u * 1024 * 1024);
}

TEST_F(StoreCommandTest, ExportWriteFailureIsAnIoErrorWithThePath) {
  dir.write("file", "");
  // `file` is a regular file, so no path beneath it can be opened and the write has to fail.
  const std::string impossible = dir / "file/out.txt";
  RecordingDialog dialog(impossible);
  const Json refused = err("export_save", {{"defaultName", "out.txt"}, {"content", "x"}});
  EXPECT_EQ(refused["kind"], "Io");
  EXPECT_NE(refused["message"].get<std::string>().find(impossible), std::string::npos) << refused.dump();
  // The audit records completed exports only; a failed write leaves it empty.
  EXPECT_EQ(ok("audit_list", Json::object()), Json::array());
}

TEST_F(StoreCommandTest, ExportToTheTestFolderSkipsDialogAndAudit) {
  // This dialog would cancel, so a path in the answers already shows that it was not asked.
  RecordingDialog dialog(std::nullopt);
  const std::string folder = dir / "exports";
  std::filesystem::create_directory(folder);
  ::setenv("ZOLT_TEST_EXPORT_DIR", folder.c_str(), 1);
  dir.write("exports/notes.json", "old");
  // Both calls are made with `call` and checked only after the variable is unset again, so the
  // override does not reach later tests. The first replaces an existing file without asking, the
  // second has no name and falls back to export.txt.
  const Json first = call("export_save", {{"defaultName", "notes.json"}, {"content", "{}"}}).value;
  const Json second = call("export_save", {{"defaultName", ""}, {"content", "plain"}}).value;
  ::unsetenv("ZOLT_TEST_EXPORT_DIR");
  EXPECT_EQ(first, Json(folder + "/notes.json"));
  EXPECT_EQ(second, Json(folder + "/export.txt"));
  EXPECT_EQ(test::file_text(folder + "/notes.json"), "{}");
  EXPECT_EQ(test::file_text(folder + "/export.txt"), "plain");
  EXPECT_TRUE(dialog.requests().empty());
  EXPECT_EQ(ok("audit_list", Json::object()), Json::array());
}

}  // namespace
}  // namespace zolt
