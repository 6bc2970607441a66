// Reading conversation history from Claude Code transcripts and the Codex record written as fixtures.
#include "chat/history.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "agents/transcript.h"
#include "support/temp_dir.h"

namespace zolt::chat {
namespace {

using test::TempDir;

// Reads conversation history back from fixtures: Claude Code transcripts, found by conversation id
// below "projects", and the Codex record below "chats/codex". The tests write JSON lines, read a
// page with a query and limits, and compare the texts that survive. A page runs from oldest to
// newest and may carry a cursor to the next older page, which goes into the following query.
// Claude lines are filtered and adjusted on the way, while Codex lines are passed on as they are.
constexpr const char* kId = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
// The tests do not create this folder: what matters is its text, from which own_project() derives
// the name of the project folder.
constexpr const char* kWorkingFolder = "/home/me/project";

// A Claude Code configuration folder with one transcript in the project folder `project`.
struct ClaudeConfig {
  TempDir dir;
  // The file name is the conversation id plus ".jsonl", which is how the reader finds a
  // transcript, so tests vary just the project folder.
  std::string write(const std::string& project, const std::string& lines) const {
    return dir.write("projects/" + project + "/" + kId + ".jsonl", lines);
  }
  std::string own_project() const { return agents::claude_project_key(kWorkingFolder); }
};

std::string assistant(const std::string& text, const std::string& time) {
  return Json{{"type", "assistant"}, {"message", {{"content", text}}}, {"timestamp", time}}.dump() + "\n";
}

// Content is either a plain string or an array of blocks. The latter is shown as compact JSON so
// that both can be compared as text.
std::vector<std::string> texts(const std::vector<Json>& entries) {
  std::vector<std::string> out;
  for (const auto& entry : entries) {
    const auto& content = entry["message"]["content"];
    out.push_back(content.is_string() ? content.get<std::string>() : content.dump());
  }
  return out;
}

// Default arguments mean no time bound, no cursor and the normal limits. A failed read is recorded
// and becomes an empty page, so the caller's comparison fails too instead of crashing.
HistoryPage read_claude(const ClaudeConfig& config, HistoryQuery query = {}, HistoryLimits limits = {}) {
  auto page = read_claude_history(kWorkingFolder, config.dir.path(), kId, query, limits);
  EXPECT_TRUE(page.has_value()) << (page ? "" : app_error_message(page.error()));
  return page.value_or(HistoryPage{});
}

TEST(ChatHistoryTest, ClaudeLinesFilteredAndAdjusted) {
  ClaudeConfig config;
  std::string lines;
  const auto add = [&](const Json& value) { lines += value.dump() + "\n"; };
  add({{"type", "user"}, {"message", {{"content", "hello"}}}, {"timestamp", "2025-01-31T17:04:05.123Z"}});
  // Side chains, meta lines and compact summaries are dropped, but the flag has to be the boolean
  // true: false and the string "true" both let a line through.
  add({{"type", "user"}, {"isSidechain", true}, {"message", {{"content", "side"}}}});
  add({{"type", "user"}, {"isMeta", false}, {"message", {{"content", "meta false"}}}});
  add({{"type", "user"}, {"isMeta", "true"}, {"message", {{"content", "meta string"}}}});
  add({{"type", "user"}, {"isMeta", true}, {"message", {{"content", "meta"}}}});
  add({{"type", "user"}, {"isCompactSummary", true}, {"message", {{"content", "summary"}}}});
  // A slash command is reduced to its bare name, "/clear". The next line shows that a command name
  // without a closing tag still yields "/broken".
  add({{"type", "user"},
       {"message", {{"content", "  <command-name>/clear</command-name>\n<command-args></command-args>"}}}});
  add({{"type", "user"}, {"message", {{"content", "<command-message>x</command-message><command-name>/broken"}}}});
  // The reader renames "toolUseResult" to "tool_use_result", and its value replaces the old one
  // already stored under that name.
  add({{"type", "user"},
       {"message", {{"content", Json::array({{{"type", "tool_result"}, {"content", "ok"}}})}}},
       {"toolUseResult", {{"stdout", "ok"}}},
       {"tool_use_result", "old"}});
  // Of the system lines, a compact boundary is kept, and a local command is kept when its own
  // content carries the output tag. Other subtypes are dropped.
  add({{"type", "system"}, {"subtype", "compact_boundary"}, {"message", {{"content", "boundary"}}}});
  add({{"type", "system"}, {"subtype", "local_command"}, {"content", "no tag"}, {"message", {{"content", "x"}}}});
  add({{"type", "system"},
       {"subtype", "local_command"},
       {"content", "<local-command-stdout>done</local-command-stdout>"},
       {"message", {{"content", "local"}}}});
  add({{"type", "system"}, {"subtype", "other"}, {"message", {{"content", "other system"}}}});
  add({{"type", "summary"}, {"message", {{"content", "not a message"}}}});
  add({{"message", {{"content", "no type"}}}});
  // One bad line must not spoil the page: text that is no JSON, an empty line and a line with an
  // invalid UTF-8 byte are skipped, while leading spaces are tolerated.
  lines += "not json at all\n\n";
  lines += "{\"type\":\"assistant\",\"message\":{\"content\":\"bad \xFF byte\"}}\n";
  lines += "  " + assistant("answer", "2025-01-31T17:04:06Z");
  // The last line has no closing quote or newline, as when a transcript is read while it is being
  // written, and it is left out without an error.
  lines += "{\"type\":\"assistant\",\"message\":{\"content\":\"half wri";
  config.write(config.own_project(), lines);

  const auto page = read_claude(config);
  EXPECT_EQ(texts(page.entries),
            (std::vector<std::string>{"hello", "meta false", "meta string", "/clear", "/broken",
                                      R"([{"type":"tool_result","content":"ok"}])", "boundary", "local", "answer"}));
  // 17:04:05.123 UTC on 31 January 2025 as milliseconds since 1970, so the fraction of a second
  // has to survive.
  EXPECT_EQ(page.entries[0]["timestampMs"], 1738343045123);
  const Json& tool = page.entries[5];
  EXPECT_FALSE(tool.contains("toolUseResult"));
  EXPECT_EQ(tool["tool_use_result"], (Json{{"stdout", "ok"}}));
  EXPECT_FALSE(page.next.has_value());
}

TEST(ChatHistoryTest, BeforeMsPagesByTime) {
  ClaudeConfig config;
  config.write(config.own_project(),
               assistant("a", "2025-01-01T00:00:00.001Z") + assistant("b", "2025-01-01T00:00:00.002Z") +
                   assistant("zoned", "2025-01-01T00:00:00.003+02:00") + assistant("c", "2025-01-01T00:00:00.003Z"));
  // Midnight UTC on 1 January 2025 in milliseconds. The bound is exclusive: with base + 3 the
  // entry at .003 is out and the one at .002 is in.
  const std::int64_t base = 1735689600000;
  EXPECT_EQ(texts(read_claude(config, {static_cast<std::uint64_t>(base + 3), std::nullopt}).entries),
            (std::vector<std::string>{"a", "b", "zoned"}));
  EXPECT_EQ(texts(read_claude(config, {static_cast<std::uint64_t>(base + 2), std::nullopt}).entries),
            (std::vector<std::string>{"a", "zoned"}));
  // With a bound of 0 no timed entry can pass, yet "zoned" does. A timestamp with an offset
  // instead of "Z" is treated as having no time, and untimed Claude entries are not filtered out.
  EXPECT_EQ(texts(read_claude(config, {0, std::nullopt}).entries), (std::vector<std::string>{"zoned"}));
}

TEST(ChatHistoryTest, EqualTimestampsAcrossPagesAreNeitherRepeatedNorSkipped) {
  ClaudeConfig config;
  std::string lines;
  // All seven entries share one timestamp, so time alone cannot tell where a page stopped and the
  // position in the cursor has to decide.
  for (int i = 0; i < 7; ++i) lines += assistant("m" + std::to_string(i), "2025-01-01T00:00:00Z");
  config.write(config.own_project(), lines);
  HistoryLimits limits;
  limits.max_entries = 3;

  std::vector<std::string> seen;
  HistoryQuery query{std::nullopt, HistoryCursor{}};
  // The largest position stands past the end of any file, so the first page starts from the newest
  // entry.
  query.cursor->position = UINT64_MAX;
  // Three entries at a time give m4 to m6, then m1 to m3, then m0. The bound of ten ends the loop
  // if the cursor stops moving.
  for (int pages = 0; pages < 10; ++pages) {
    const auto page = read_claude(config, query, limits);
    auto got = texts(page.entries);
    // Pages arrive newest first but are ordered inside, so each goes in front of what was already
    // seen.
    seen.insert(seen.begin(), got.begin(), got.end());
    if (!page.next) break;
    // The cursor survives its text form.
    query.cursor = parse_history_cursor(format_history_cursor(*page.next));
    ASSERT_TRUE(query.cursor.has_value());
    EXPECT_EQ(query.cursor->timestamp_ms, 1735689600000);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"m0", "m1", "m2", "m3", "m4", "m5", "m6"}));
}

TEST(ChatHistoryTest, OnlyTheWindowBeforeTheEndIsRead) {
  ClaudeConfig config;
  const std::string first = assistant("first \xC3\xA9\xC3\xA9", "2025-01-01T00:00:01Z");
  const std::string second = assistant("second", "2025-01-01T00:00:02Z");
  const std::string third = assistant("third", "2025-01-01T00:00:03Z");
  config.write(config.own_project(), first + second + third);
  HistoryLimits limits;
  // The window starts inside the first line's two-byte character: that line is cut and thrown away.
  limits.window_bytes = second.size() + third.size() + 3;
  // Of the first line the window holds just the last three bytes, a quote, a brace and the
  // newline, so the page consists of the two whole lines after it.
  const auto page = read_claude(config, {}, limits);
  EXPECT_EQ(texts(page.entries), (std::vector<std::string>{"second", "third"}));
  ASSERT_TRUE(page.next.has_value());
  // The next page ends where this one's first whole line began and holds the cut line whole.
  limits.window_bytes = first.size() + 10;
  // Ten bytes more than the first line is enough to reach the start of the file, which is why no
  // further page is offered.
  const auto older = read_claude(config, {std::nullopt, page.next}, limits);
  EXPECT_EQ(texts(older.entries), (std::vector<std::string>{"first \xC3\xA9\xC3\xA9"}));
  EXPECT_FALSE(older.next.has_value());
}

TEST(ChatHistoryTest, TranscriptFoundInAnotherProjectFolderButNotThroughALink) {
  ClaudeConfig config;
  config.write("-some-other-folder", assistant("elsewhere", "2025-01-01T00:00:00Z"));
  EXPECT_EQ(texts(read_claude(config).entries), (std::vector<std::string>{"elsewhere"}));

  // The own project folder wins over the others.
  config.write(config.own_project(), assistant("own", "2025-01-01T00:00:00Z"));
  EXPECT_EQ(texts(read_claude(config).entries), (std::vector<std::string>{"own"}));

  ClaudeConfig linked;
  const std::string target = linked.dir.write("secret.jsonl", assistant("secret", "2025-01-01T00:00:00Z"));
  // The extra file makes the project folder exist, so that the link can be created in it.
  linked.dir.write("projects/" + linked.own_project() + "/keep", "");
  const std::string link = linked.dir / ("projects/" + linked.own_project() + "/" + kId + ".jsonl");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  // The link has the right name in the right folder, but its target is not read. The result is an
  // empty page, not an error.
  EXPECT_TRUE(read_claude(linked).entries.empty());
}

TEST(ChatHistoryTest, MissingFoldersGiveEmptyPages) {
  // A conversation without a file yet is normal, so both readers answer with an empty page.
  TempDir empty;
  auto page = read_claude_history(kWorkingFolder, empty.path(), kId, {}, {});
  ASSERT_TRUE(page.has_value());
  EXPECT_TRUE(page->entries.empty());
  auto codex = read_codex_history(empty / "chats/codex/none.jsonl", {}, {});
  ASSERT_TRUE(codex.has_value());
  EXPECT_TRUE(codex->entries.empty());
}

TEST(ChatHistoryTest, CodexRecordPassedWholeAndPagedByItsOwnTimes) {
  TempDir data;
  const std::string path = codex_record_path(data.path(), kId);
  std::string lines;
  lines += Json{{"kind", "user"}, {"text", "one"}, {"timestampMs", 100}}.dump() + "\n";
  lines += Json{{"kind", "note"}, {"text", "untimed"}}.dump() + "\n";
  // Even a line that is an array and not an object comes through, which makes four entries in all.
  lines += "[1,2]\n";
  lines += Json{{"kind", "agent"}, {"text", "two"}, {"timestampMs", 200}, {"extra", {{"k", 1}}}}.dump() + "\n";
  data.write("chats/codex/" + std::string(kId) + ".jsonl", lines);

  auto all = read_codex_history(path, {}, {});
  ASSERT_TRUE(all.has_value());
  ASSERT_EQ(all->entries.size(), 4u);
  EXPECT_EQ(all->entries[3]["extra"]["k"], 1);

  // The bound is exclusive here as well, and entries without a time are left out once a bound is
  // set, unlike in Claude transcripts. That leaves "one" at 100.
  auto before = read_codex_history(path, {200, std::nullopt}, {});
  ASSERT_TRUE(before.has_value());
  ASSERT_EQ(before->entries.size(), 1u);
  EXPECT_EQ(before->entries[0]["text"], "one");

  auto zero = read_codex_history(path, {0, std::nullopt}, {});
  ASSERT_TRUE(zero.has_value());
  EXPECT_TRUE(zero->entries.empty());
}

TEST(ChatHistoryTest, ConversationIdsAndCursors) {
  // An id becomes part of a file name, so it must be hexadecimal digits in the dashed form, in
  // either case. That keeps slashes and dots out of the path.
  const struct {
    std::string id;
    bool valid;
  } ids[] = {{kId, true},
             {"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D", true},
             {"0a1b2c3d4e5f4a6b8c7d9e0f1a2b3c4d", false},
             {"../../../../etc/passwd-aaaaaaaaaaaaaa", false},
             {"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4g", false},
             {"", false}};
  for (const auto& c : ids) EXPECT_EQ(is_conversation_id(c.id), c.valid) << c.id;

  // A cursor reads as time, colon, position. The time may be empty, for an entry without one, but
  // the colon and the position are required.
  EXPECT_FALSE(parse_history_cursor("").has_value());
  EXPECT_FALSE(parse_history_cursor("12").has_value());
  EXPECT_FALSE(parse_history_cursor("a:1").has_value());
  EXPECT_FALSE(parse_history_cursor("1:").has_value());
  const auto untimed = parse_history_cursor(":42");
  ASSERT_TRUE(untimed.has_value());
  EXPECT_FALSE(untimed->timestamp_ms.has_value());
  EXPECT_EQ(untimed->position, 42u);
}

}  // namespace
}  // namespace zolt::chat
