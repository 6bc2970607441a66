// Codex events to stream-json events: each case feeds a sequence of Codex events through one turn's
// context and compares every event produced, in order.
#include "agent_streams/codex_translation.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace zolt::agent_streams {
namespace {

// One row of the table below. The name becomes part of the test's name, so it has to stay unique
// after test_name has rewritten it.
struct TranslationCase {
  const char* name;
  std::vector<const char*> codex;  // the turn's Codex events, one JSON text each
  const char* expected;            // a JSON array of every event produced
};

// GoogleTest accepts only ASCII letters, digits and underscores in parameter names. Each other
// character becomes one underscore, so "error event is an error note" turns into
// "error_event_is_an_error_note". Two names that differ only in punctuation would collide. The
// string is taken by value, so the table row is untouched.
std::string test_name(std::string name) {
  for (char& c : name) {
    // isalnum is undefined for negative values, which a plain char may hold; hence the cast.
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

// Start of the turn in milliseconds. Together with kNow it fixes the duration: 1,000,250 minus
// 1,000,000 gives the 250 in the expected results.
constexpr std::int64_t kStart = 1'000'000;
constexpr std::int64_t kNow = 1'000'250;

// Passes the events through one context in order and joins what each produces. The context is the
// caller's, so what one event leaves there, such as an announced id or the finished flag, affects
// the next event and can be checked afterwards. Calling it again with the same context continues
// the same turn.
std::vector<SortedJson> run_turn(const std::vector<const char*>& lines, TurnContext& context) {
  std::vector<SortedJson> out;
  for (const char* line : lines) {
    // One event may give no events, one or several: turn.completed gives a result and then an idle
    // state. The clock is passed in, so durations don't depend on when the test runs.
    auto produced = translate_codex_event(SortedJson::parse(line), context, kNow);
    out.insert(out.end(), produced.begin(), produced.end());
  }
  return out;
}

const TranslationCase kCases[] = {
    {"thread started gives init",
     {R"({"type":"thread.started","thread_id":"t-1"})"},
     R"([{"type":"system","subtype":"init","session_id":"t-1"}])"},
    {"thread started without id",
     {R"({"type":"thread.started"})"},
     R"([{"type":"system","subtype":"init","session_id":""}])"},
    {"turn started runs",
     {R"({"type":"turn.started"})"},
     R"([{"type":"system","subtype":"session_state_changed","state":"running"}])"},
    {"turn completed maps usage and drops other keys",
     {R"({"type":"turn.completed","usage":{"input_tokens":10,"cached_input_tokens":4,"output_tokens":7,"reasoning_output_tokens":3}})"},
     R"([{"type":"result","subtype":"success","is_error":false,"duration_ms":250,
          "usage":{"input_tokens":10,"cache_read_input_tokens":4,"output_tokens":7}},
         {"type":"system","subtype":"session_state_changed","state":"idle"}])"},
    {"turn completed without usage",
     {R"({"type":"turn.completed"})"},
     R"([{"type":"result","subtype":"success","is_error":false,"duration_ms":250,
          "usage":{"input_tokens":0,"cache_read_input_tokens":0,"output_tokens":0}},
         {"type":"system","subtype":"session_state_changed","state":"idle"}])"},
    {"turn failed with message",
     {R"({"type":"turn.failed","error":{"message":"quota"}})"},
     R"([{"type":"result","subtype":"error_during_execution","is_error":true,"errors":["quota"],"duration_ms":250},
         {"type":"system","subtype":"session_state_changed","state":"idle"}])"},
    {"turn failed without error",
     {R"({"type":"turn.failed"})"},
     R"([{"type":"result","subtype":"error_during_execution","is_error":true,"errors":["the turn failed"],"duration_ms":250},
         {"type":"system","subtype":"session_state_changed","state":"idle"}])"},
    {"error event is an error note",
     {R"({"type":"error","message":"reconnecting"})"},
     R"([{"type":"system","subtype":"zolt_note","tone":"error","text":"reconnecting"}])"},
    {"unknown, untyped and non-object events give nothing",
     {R"({"type":"session.configured"})", R"({"kind":"x"})", R"([1,2])", R"("text")", R"({"type":7})"},
     "[]"},
    {"agent message only when completed",
     {R"({"type":"item.started","item":{"id":"m","type":"agent_message","text":"he"}})",
      R"({"type":"item.updated","item":{"id":"m","type":"agent_message","text":"hel"}})",
      R"({"type":"item.completed","item":{"id":"m","type":"agent_message","text":"hello"}})"},
     R"([{"type":"assistant","parent_tool_use_id":null,
          "message":{"id":"codex-abcd1234-m","role":"assistant","content":[{"type":"text","text":"hello"}]}}])"},
    {"reasoning only when completed",
     {R"({"type":"item.started","item":{"id":"r","type":"reasoning","text":""}})",
      R"({"type":"item.completed","item":{"id":"r","type":"reasoning","text":"why"}})"},
     R"([{"type":"assistant","parent_tool_use_id":null,
          "message":{"id":"codex-abcd1234-r","role":"assistant","content":[{"type":"thinking","thinking":"why"}]}}])"},
    {"error item warns on every event",
     {R"({"type":"item.started","item":{"id":"e","type":"error","message":"w1"}})",
      R"({"type":"item.completed","item":{"id":"e","type":"error","message":"w2"}})"},
     R"([{"type":"system","subtype":"zolt_note","tone":"warning","text":"w1"},
         {"type":"system","subtype":"zolt_note","tone":"warning","text":"w2"}])"},
    {"command: one tool use, then its result",
     {R"({"type":"item.started","item":{"id":"c","type":"command_execution","command":"ls","status":"in_progress"}})",
      R"({"type":"item.updated","item":{"id":"c","type":"command_execution","command":"ls","status":"in_progress"}})",
      R"({"type":"item.completed","item":{"id":"c","type":"command_execution","command":"ls","aggregated_output":"a\n","exit_code":0,"status":"completed"}})"},
     R"([{"type":"assistant","parent_tool_use_id":null,"message":{"id":"codex-abcd1234-c","role":"assistant",
          "content":[{"type":"tool_use","id":"abcd1234-c","name":"Bash","input":{"command":"ls"}}]}},
         {"type":"user","parent_tool_use_id":null,"tool_use_result":{"stdout":"a\n","exit_code":0},
          "message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"abcd1234-c","content":"a\n","is_error":false}]}}])"},
    {"command first seen completed, exit 1 is an error",
     {R"({"type":"item.completed","item":{"id":"c","type":"command_execution","command":"false","aggregated_output":"","exit_code":1,"status":"completed"}})"},
     R"([{"type":"assistant","parent_tool_use_id":null,"message":{"id":"codex-abcd1234-c","role":"assistant",
          "content":[{"type":"tool_use","id":"abcd1234-c","name":"Bash","input":{"command":"false"}}]}},
         {"type":"user","parent_tool_use_id":null,"tool_use_result":{"stdout":"","exit_code":1},
          "message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"abcd1234-c","content":"","is_error":true}]}}])"},
    {"mcp call with arguments and text content",
     {R"({"type":"item.completed","item":{"id":"p","type":"mcp_tool_call","server":"docs","tool":"find","arguments":{"q":1},"status":"completed","result":{"content":[{"type":"text","text":"one"},{"type":"image"},{"type":"text","text":"two"}]}}})"},
     R"([{"type":"assistant","parent_tool_use_id":null,"message":{"id":"codex-abcd1234-p","role":"assistant",
          "content":[{"type":"tool_use","id":"abcd1234-p","name":"mcp__docs__find","input":{"q":1}}]}},
         {"type":"user","parent_tool_use_id":null,
          "tool_use_result":{"id":"p","type":"mcp_tool_call","server":"docs","tool":"find","arguments":{"q":1},"status":"completed","result":{"content":[{"type":"text","text":"one"},{"type":"image"},{"type":"text","text":"two"}]}},
          "message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"abcd1234-p","content":"one\ntwo","is_error":false}]}}])"},
    {"file change lists kind and path",
     {R"({"type":"item.completed","item":{"id":"f","type":"file_change","status":"completed","changes":[{"kind":"add","path":"a"},{"kind":"delete","path":"b"}]}})"},
     R"([{"type":"assistant","parent_tool_use_id":null,"message":{"id":"codex-abcd1234-f","role":"assistant",
          "content":[{"type":"tool_use","id":"abcd1234-f","name":"FileChange","input":{"changes":[{"kind":"add","path":"a"},{"kind":"delete","path":"b"}]}}]}},
         {"type":"user","parent_tool_use_id":null,
          "tool_use_result":{"id":"f","type":"file_change","status":"completed","changes":[{"kind":"add","path":"a"},{"kind":"delete","path":"b"}]},
          "message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"abcd1234-f","content":"add a\ndelete b","is_error":false}]}}])"},
    {"web search result is empty",
     {R"({"type":"item.completed","item":{"id":"w","type":"web_search","query":"q"}})"},
     R"([{"type":"assistant","parent_tool_use_id":null,"message":{"id":"codex-abcd1234-w","role":"assistant",
          "content":[{"type":"tool_use","id":"abcd1234-w","name":"WebSearch","input":{"query":"q"}}]}},
         {"type":"user","parent_tool_use_id":null,"tool_use_result":{"id":"w","type":"web_search","query":"q"},
          "message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"abcd1234-w","content":"","is_error":false}]}}])"},
    {"todo list is announced at every event",
     {R"({"type":"item.started","item":{"id":"t","type":"todo_list","items":[{"text":"a","completed":false}]}})",
      R"({"type":"item.updated","item":{"id":"t","type":"todo_list","items":[{"text":"a","completed":true}]}})",
      R"({"type":"item.completed","item":{"id":"t","type":"todo_list","items":[{"text":"a","completed":true},{"text":"b"}]}})"},
     R"([{"type":"assistant","parent_tool_use_id":null,"message":{"id":"codex-abcd1234-t","role":"assistant",
          "content":[{"type":"tool_use","id":"abcd1234-t","name":"TodoWrite","input":{"todos":[{"content":"a","status":"pending"}]}}]}},
         {"type":"assistant","parent_tool_use_id":null,"message":{"id":"codex-abcd1234-t","role":"assistant",
          "content":[{"type":"tool_use","id":"abcd1234-t","name":"TodoWrite","input":{"todos":[{"content":"a","status":"completed"}]}}]}},
         {"type":"assistant","parent_tool_use_id":null,"message":{"id":"codex-abcd1234-t","role":"assistant",
          "content":[{"type":"tool_use","id":"abcd1234-t","name":"TodoWrite","input":{"todos":[{"content":"a","status":"completed"},{"content":"b","status":"pending"}]}}]}},
         {"type":"user","parent_tool_use_id":null,
          "tool_use_result":{"id":"t","type":"todo_list","items":[{"text":"a","completed":true},{"text":"b"}]},
          "message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"abcd1234-t","content":"","is_error":false}]}}])"},
    {"item events without an item object, or of unknown type",
     {R"({"type":"item.completed"})", R"({"type":"item.completed","item":"x"})",
      R"({"type":"item.completed","item":{"id":"u","type":"mystery"}})"},
     "[]"},
};

// The fixture has no state of its own; it only ties the case type to the tests, and each row runs
// as a separate test.
class TranslationTable : public testing::TestWithParam<TranslationCase> {};

TEST_P(TranslationTable, ProducesTheStreamJsonEvents) {
  // Each row needs a fresh context. Several rows reuse item id "c", and an id already announced by
  // one row would hide the tool use expected in another. The turn id here is the prefix seen in
  // all the expected ids.
  TurnContext context{.turn_id = "abcd1234", .started_ms = kStart};
  auto produced = run_turn(GetParam().codex, context);
  // Both sides are JSON arrays compared as values, so line breaks and key order in the expected
  // text don't matter, while the order and number of events do. Wrapping the vector also lets "[]"
  // stand for no output.
  EXPECT_EQ(SortedJson(produced), SortedJson::parse(GetParam().expected));
}

// The generator receives GoogleTest's parameter info, whose param member is the row itself. Naming
// tests after rows lets one row be run with a filter, and keeps names steady when rows are added.
INSTANTIATE_TEST_SUITE_P(Codex, TranslationTable, testing::ValuesIn(kCases),
                         [](const auto& param) { return test_name(param.param.name); });

// An error event such as a reconnect notice may arrive in the middle of a turn, so it must not
// count as the end. Only turn.completed or turn.failed sets finished. The context is made inside
// the loop because the flag left by the first ending would spoil the check before the second.
TEST(CodexTranslation, FinishedOnlyByTheTurnsOwnEnd) {
  for (const char* end : {R"({"type":"turn.completed"})", R"({"type":"turn.failed"})"}) {
    TurnContext context{.turn_id = "abcd1234", .started_ms = kStart};
    run_turn({R"({"type":"turn.started"})", R"({"type":"error","message":"x"})"}, context);
    EXPECT_FALSE(context.finished);
    // This continues the turn begun above, with the same context, so the flag can only come from
    // this last event.
    run_turn({end}, context);
    EXPECT_TRUE(context.finished) << end;
  }
}

// The item has an id and is completed, yet its type is unknown. Its id must not be noted as
// announced, since no tool use was produced for it.
TEST(CodexTranslation, UnknownEventsLeaveTheContextAlone) {
  TurnContext context{.turn_id = "abcd1234", .started_ms = kStart};
  run_turn({R"({"type":"item.completed","item":{"id":"u","type":"mystery"}})", R"({"type":"whatever"})"}, context);
  EXPECT_TRUE(context.announced_ids.empty());
  EXPECT_FALSE(context.finished);
}

TEST(CodexTranslation, ClockBeforeTheStartGivesZeroDuration) {
  // The start lies 5,000 ms after the time passed in, as after the clock was set back. The plain
  // difference would be -5,000; the duration is held at 0.
  TurnContext context{.turn_id = "", .started_ms = kNow + 5000};
  auto out = translate_codex_event(SortedJson::parse(R"({"type":"turn.completed"})"), context, kNow);
  // ASSERT ends the test here, where EXPECT would go on to index an empty vector.
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out[0]["duration_ms"], 0);
}

// Codex's item ids can repeat from turn to turn, as item_1 does here. The turn id in front keeps
// the tool ids apart, so a result in one turn can't be matched to a tool use in the other.
TEST(CodexTranslation, SameItemIdInTwoTurnsGivesTwoToolIds) {
  const char* line = R"({"type":"item.started","item":{"id":"item_1","type":"command_execution","command":"ls"}})";
  // The start time is left at its default, as a started item carries no duration. Each turn has
  // its own context, so the second item_1 is announced as well.
  TurnContext first{.turn_id = "00000001"};
  TurnContext second{.turn_id = "00000002"};
  auto a = run_turn({line}, first);
  auto b = run_turn({line}, second);
  // A started command gives its tool use and no result yet, hence exactly one event.
  ASSERT_EQ(a.size(), 1U);
  ASSERT_EQ(b.size(), 1U);
  EXPECT_EQ(a[0]["message"]["content"][0]["id"], "00000001-item_1");
  EXPECT_EQ(b[0]["message"]["content"][0]["id"], "00000002-item_1");
}

// With an empty turn id the separating hyphen goes too: the message id is "codex-m", not
// "codex--m".
TEST(CodexTranslation, NoTurnIdKeepsCodexsOwnItemId) {
  TurnContext context;
  auto out = run_turn({R"({"type":"item.completed","item":{"id":"m","type":"agent_message","text":"x"}})"}, context);
  ASSERT_EQ(out.size(), 1U);
  EXPECT_EQ(out[0]["message"]["id"], "codex-m");
}

// A row gives one item and the three parts of the result expected from it. The content is compared
// as exact text, the tool_use_result as parsed JSON.
struct ToolResultCase {
  const char* name;
  const char* item;
  const char* content;
  bool is_error;
  const char* tool_use_result;  // nullptr: a copy of the item
};

// A declined command gives the fixed sentence, and its output and exit code are ignored. An exit
// code counts only as a number: the text "1" becomes null and is no error. A failed status is an
// error even without a code. For MCP calls a non-null error comes first, as its message or else as
// its JSON, even if the status is "completed". Next come a plain string result, text elements
// joined by newlines, structured content, and last the whole result. A text that is no string
// counts as empty, so 3 and "z" give "\nz".
const ToolResultCase kToolResults[] = {
    {"declined command", R"({"type":"command_execution","status":"declined","aggregated_output":"x","exit_code":1})",
     "The command was declined (the sandbox does not allow it).", true, R"({"declined":true})"},
    {"command without exit code", R"({"type":"command_execution","status":"completed","aggregated_output":"out"})",
     "out", false, R"({"stdout":"out","exit_code":null})"},
    {"command with a text exit code", R"({"type":"command_execution","status":"completed","exit_code":"1"})", "", false,
     R"({"stdout":"","exit_code":null})"},
    {"failed command without exit code", R"({"type":"command_execution","status":"failed"})", "", true,
     R"({"stdout":"","exit_code":null})"},
    {"failed file change", R"({"type":"file_change","status":"failed","changes":[{"kind":"update","path":"x"}]})",
     "update x", true, nullptr},
    {"file change without changes", R"({"type":"file_change","status":"completed"})", "", false, nullptr},
    {"mcp error message", R"({"type":"mcp_tool_call","status":"failed","error":{"message":"boom"}})", "boom", true,
     nullptr},
    {"mcp error without message", R"({"type":"mcp_tool_call","status":"completed","error":{"code":5}})",
     R"({"code":5})", true, nullptr},
    {"mcp null error and no result", R"({"type":"mcp_tool_call","status":"completed","error":null})", "", false,
     nullptr},
    {"mcp string result", R"({"type":"mcp_tool_call","status":"completed","result":"plain"})", "plain", false, nullptr},
    {"mcp structured content",
     R"({"type":"mcp_tool_call","status":"completed","result":{"content":[{"type":"image"}],"structured_content":{"b":1,"a":2}}})",
     R"({"a":2,"b":1})", false, nullptr},
    {"mcp text element whose text is no string",
     R"({"type":"mcp_tool_call","result":{"content":[{"type":"text","text":3},{"type":"text","text":"z"}]}})", "\nz",
     false, nullptr},
    {"mcp whole result", R"({"type":"mcp_tool_call","status":"failed","result":{"content":[],"meta":1}})",
     R"({"content":[],"meta":1})", true, nullptr},
};

class ToolResultTable : public testing::TestWithParam<ToolResultCase> {};

// Calls the result function directly, without a context or an item.completed event around it. Ids
// and announcements therefore play no part, and the items in the table can leave out their id.
TEST_P(ToolResultTable, ContentErrorAndResult) {
  const auto& c = GetParam();
  SortedJson item = SortedJson::parse(c.item);
  auto result = codex_tool_result(item);
  // Where the content is JSON turned into text, this is a string comparison, so key order matters:
  // structured content {"b":1,"a":2} must come out as {"a":2,"b":1}.
  EXPECT_EQ(result.content, c.content);
  EXPECT_EQ(result.is_error, c.is_error);
  // Commands build their own small object here; the other tools hand back the item unchanged,
  // which the table marks with nullptr.
  EXPECT_EQ(result.tool_use_result, c.tool_use_result ? SortedJson::parse(c.tool_use_result) : item);
}

// Uses the same prefix as the first table; the fixture name keeps the two sets of tests apart, so
// row names need to be unique only within their own table.
INSTANTIATE_TEST_SUITE_P(Codex, ToolResultTable, testing::ValuesIn(kToolResults),
                         [](const auto& param) { return test_name(param.param.name); });

}  // namespace
}  // namespace zolt::agent_streams
