// The search and listing commands through the dispatcher, as the interface calls them.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/atomic_file.h"
#include "commands/commands.h"
#include "core/dispatcher.h"
#include "store/audit.h"
#include "store/database.h"
#include "support/command_call.h"
#include "support/temp_dir.h"

namespace zolt::commands {
namespace {

// Every test starts with no workspace open, a fresh state over its own temporary data folder, and
// an empty folder `dir` that becomes the workspace root only once the test passes it to open().
class SearchCommandsTest : public ::testing::Test {
 protected:
  // The state is built in the constructor body because it needs the path of `data`, a member
  // declared further down that exists only once all members are constructed.
  SearchCommandsTest() {
    state = build_headless_state(data.path()).value();
    states.manage(state);
  }

  // Sends one command through the dispatcher and blocks until its answer arrives. A command that
  // never answers fails the check but still yields a default CallAnswer, so the test goes on
  // instead of reading an empty optional. Waiting for the runtime to go idle keeps work left over
  // from one call from overlapping the next.
  test::CallAnswer call(const std::string& name, Json args) {
    test::AnswerBox box;
    EXPECT_TRUE(core::dispatch_command(test::make_invoke(name, std::move(args), box), table, context));
    auto answer = box.wait();
    EXPECT_TRUE(answer.has_value()) << name << " never answered";
    runtime.wait_idle();
    return answer.value_or(test::CallAnswer{});
  }

  // Puts the roots straight into the state, replacing any earlier list, so no command runs before
  // the one under test. The lock is needed because commands work on the same state.
  void open(const std::vector<std::string>& roots) {
    std::unique_lock lock(state->workspace_lock);
    state->workspace = roots;
  }

  core::CommandTable table = build_command_table();
  platform::StateStore states;
  platform::Runtime runtime{"zolt-test"};
  // Has to stay below `states` and `runtime`: members are constructed in declaration order, and
  // this one is initialised from both.
  core::CommandContext context{states, runtime};
  test::TempDir data;
  std::shared_ptr<AppState> state;
  test::TempDir dir;
};

// The requests are well formed, so the missing workspace is the only reason left for the refusal.
TEST_F(SearchCommandsTest, NoWorkspace) {
  const Json no_workspace{{"kind", "NoWorkspace"}, {"message", "no workspace is open"}};
  EXPECT_EQ(call("search_workspace", Json{{"query", {{"pattern", "x"}}}}).value, no_workspace);
  EXPECT_EQ(call("fs_list_files", Json::object()).value, no_workspace);
  EXPECT_EQ(call("fs_list_folders", Json::object()).value, no_workspace);
}

// The query sets no case option, yet "hello" also finds "Hello there", which makes two matches in
// two files. notes.md is written second but is expected first.
TEST_F(SearchCommandsTest, SearchAnswersMatchesGroupedByFile) {
  dir.write("src/main.rs", "fn main() {\n    println!(\"hello\");\n}\n");
  dir.write("notes.md", "Hello there\n");
  open({dir.path()});
  auto answer = call("search_workspace", Json{{"query", {{"pattern", "hello"}}}});
  ASSERT_TRUE(answer.ok) << answer.value.dump();
  EXPECT_EQ(answer.value["totalMatches"], 2);
  EXPECT_EQ(answer.value["filesSearched"], 2);
  EXPECT_EQ(answer.value["truncated"], false);
  ASSERT_EQ(answer.value["files"].size(), 2u);
  EXPECT_EQ(answer.value["files"][0]["path"], dir / "notes.md");
  // Four spaces and the ten characters of println!(" come before the match, so it starts at offset
  // 14 of the preview and its column, counted from 1, is 15.
  EXPECT_EQ(answer.value["files"][1]["matches"][0],
            (Json{{"line", 2}, {"column", 15}, {"length", 5}, {"preview", "    println!(\"hello\");"}, {"previewStart", 14}}));
  // The order of the keys is part of the answer's form. The duration differs from run to run, so
  // only its key is checked.
  std::vector<std::string> keys;
  for (const auto& item : answer.value.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"files", "totalMatches", "filesSearched", "truncated", "durationMs"}));
}

// Two forms of error are kept apart: a request the command refuses answers an object with kind and
// message, while arguments that cannot be decoded answer a plain string.
TEST_F(SearchCommandsTest, RequestErrors) {
  open({dir.path()});
  EXPECT_EQ(call("search_workspace", Json{{"query", {{"pattern", ""}}}}).value,
            (Json{{"kind", "InvalidInput"}, {"message", "invalid input: search pattern is empty"}}));
  EXPECT_EQ(call("search_workspace", Json{{"query", Json::array()}}).value,
            Json("invalid args `query` for command `search_workspace`: invalid length 0, expected struct SearchQuery "
                 "with 7 elements"));
  EXPECT_EQ(call("fs_list_files", Json{{"limit", -1}}).value,
            Json("invalid args `limit` for command `fs_list_files`: invalid value: integer `-1`, expected u64"));
  EXPECT_EQ(call("fs_list_files", Json{{"limit", 1.5}}).value,
            Json("invalid args `limit` for command `fs_list_files`: invalid type: floating point `1.5`, expected u64"));
}

TEST_F(SearchCommandsTest, ListingsAnswerPaths) {
  dir.write("a/one.txt", "1");
  dir.write("a/two.txt", "2");
  open({dir.path()});
  // A limit of 0 still answers one path and reports the rest as truncated; a null limit below
  // lists both files.
  auto files = call("fs_list_files", Json{{"limit", 0}});
  ASSERT_TRUE(files.ok);
  EXPECT_EQ(files.value["files"].size(), 1u);
  EXPECT_EQ(files.value["truncated"], true);
  auto all = call("fs_list_files", Json{{"limit", nullptr}});
  EXPECT_EQ(all.value["files"].size(), 2u);
  // The "names" form answers the roots separately from the names, and the limit applies to it as
  // well.
  auto names = call("fs_list_files", Json{{"limit", 1}, {"form", "names"}});
  ASSERT_TRUE(names.ok) << names.value.dump();
  EXPECT_EQ(names.value["roots"], Json::array({dir.path()}));
  EXPECT_EQ(names.value["names"].size(), 1u);
  EXPECT_EQ(names.value["truncated"], true);
  auto unknown = call("fs_list_files", Json{{"form", "tree"}});
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.value["message"], "invalid input: unknown listing form: tree");
  EXPECT_EQ(call("fs_list_folders", Json::object()).value, (Json{{"folders", {dir / "a"}}, {"truncated", false}}));
}

TEST_F(SearchCommandsTest, ReplaceAnswersTheSummary) {
  const std::string root = std::filesystem::canonical(dir.path()).string();
  dir.write("a.txt", "one two one\n");
  dir.write("b.txt", "two\n");
  open({root});
  // a.txt is named twice but changed once: its two matches give 2 replacements, not 4. b.txt has
  // no match and does not count as changed. The braces in ${1} end the group number before the
  // letters NE.
  auto answer = call("search_replace", Json{{"query", {{"pattern", "(o)ne"}, {"isRegex", true}}},
                                            {"replacement", "${1}NE"},
                                            {"paths", {root + "/a.txt", root + "/b.txt", root + "/a.txt"}}});
  ASSERT_TRUE(answer.ok) << answer.value.dump();
  EXPECT_EQ(answer.value, Json::parse(R"({"filesChanged":1,"replacements":2,"failed":[]})"));
  EXPECT_EQ(base::read_file(root + "/a.txt").value_or(""), "oNE two oNE\n");
  auto entries = store::audit_entries(*state->db->lock(), std::nullopt);
  ASSERT_TRUE(entries.has_value());
  ASSERT_EQ(entries->size(), 1u) << entries->dump();
  EXPECT_EQ((*entries)[0]["action"], "search.replace");
  // The 3 counts the paths as requested, the repeated one included.
  EXPECT_EQ((*entries)[0]["detail"], "2 replacements in 1 of 3 files");
  auto outside = call("search_replace", Json{{"query", {{"pattern", "x"}}}, {"replacement", ""}, {"paths", {"relative.txt"}}});
  EXPECT_FALSE(outside.ok);
  EXPECT_EQ(outside.value["kind"], "InvalidInput");
  // A refused request leaves no audit row.
  EXPECT_EQ(store::audit_entries(*state->db->lock(), std::nullopt)->size(), 1u);
}

}  // namespace
}  // namespace zolt::commands
