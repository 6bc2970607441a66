/*
 * Feeds agent stream events to watch_event and checks the outcomes that land in an OutcomeQueue.
 * Small builders make the JSON messages, describe turns an outcome into one line of text, and
 * cases pairs event sequences with the lines they must give. The first test runs that table, and
 * the second checks that the worker flag, id and run number given to a watch come back in its
 * outcomes. A watch keeps assistant text until a result arrives, so the order of events matters
 * and the table needs a new watch per case.
 */
#include "kestravo/stream_watch.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace zolt::kestravo {
namespace {

using agent_streams::ChatEvent;

// The default parent is JSON null, which marks a message of the main agent. A string such as
// "toolu_1" marks it as a sub-agent's, and its text must then stay out of the turn.
Json assistant(Json content, Json parent = nullptr) {
  return Json{{"type", "assistant"},
              {"message", {{"role", "assistant"}, {"content", std::move(content)}}},
              {"parent_tool_use_id", std::move(parent)}};
}
Json text_block(const std::string& text) {
  return Json{{"type", "text"}, {"text", text}};
}
// Fields that a case leaves out stay absent from the message, so cases can also cover a result
// without subtype, is_error or errors.
Json result(Json fields) {
  Json out{{"type", "result"}};
  for (auto& [key, value] : fields.items()) out[key] = value;
  return out;
}

// What the watch pushed, as one line each, so that a case reads as a list of strings.
std::string describe(const KestravoOutcome& outcome) {
  // The brackets make blanks and empty text visible: an untrimmed " plan \n" differs from "plan",
  // and a turn without text reads "turn done []".
  if (const auto* turn = std::get_if<TurnEnded>(&outcome)) {
    const char* end = turn->end == TurnEnd::Done ? "done" : turn->end == TurnEnd::Failed ? "failed" : "interrupted";
    return std::string("turn ") + end + " [" + turn->text + "]";
  }
  if (const auto* known = std::get_if<ConversationKnown>(&outcome)) return "conversation " + known->conversation;
  if (const auto* ended = std::get_if<SessionEnded>(&outcome)) {
    // A dash stands for an absent code, so it can't be mistaken for exit code 0.
    return "ended " + (ended->exitCode ? std::to_string(*ended->exitCode) : std::string("-"));
  }
  // An outcome of another type still yields a line, so an unexpected push breaks the comparison
  // instead of going unseen.
  return "other";
}

struct WatchCase {
  const char* name;
  std::vector<ChatEvent> events;
  std::vector<std::string> pushed;
};

std::vector<WatchCase> cases() {
  // Three spaces are blank but not empty, so these cases also show that the fallback to the
  // assistant text looks past whitespace.
  const Json done_empty = result({{"subtype", "success"}, {"is_error", false}, {"result", "   "}});
  // A failed turn takes its text from the string errors first, then the result, then the last
  // assistant text: the first case has neither of the former and gives "working". In the last case
  // subtype, is_error and errors have the wrong types, and the turn still ends as done, so such
  // values count as absent.
  return {
      {"error subtype without is_error fails the turn",
       {ChatEvent::message(assistant({text_block("working")})),
        ChatEvent::message(result({{"subtype", "error_max_turns"}, {"is_error", false}, {"result", ""}}))},
       {"turn failed [working]"}},
      {"interrupted wins over is_error",
       {ChatEvent::message(result({{"subtype", "interrupted"}, {"is_error", true}, {"result", "stopped"}}))},
       {"turn interrupted [stopped]"}},
      {"a blank result takes the last assistant text",
       {ChatEvent::message(assistant({text_block("first")})), ChatEvent::message(assistant({text_block("second")})),
        ChatEvent::message(done_empty)},
       {"turn done [second]"}},
      {"tool uses keep the earlier text; two text blocks join with a line feed",
       {ChatEvent::message(assistant({text_block("a"), text_block("b")})),
        ChatEvent::message(assistant({Json{{"type", "tool_use"}, {"id", "t1"}, {"name", "Read"}}})),
        ChatEvent::message(done_empty)},
       {"turn done [a\nb]"}},
      {"a sub-agent's message changes nothing",
       {ChatEvent::message(assistant({text_block("mine")})),
        ChatEvent::message(assistant({text_block("sub-agent")}, "toolu_1")), ChatEvent::message(done_empty)},
       {"turn done [mine]"}},
      {"a non-blank result is kept whole, untrimmed",
       {ChatEvent::message(assistant({text_block("ignored")})),
        ChatEvent::message(result({{"subtype", "success"}, {"is_error", false}, {"result", " plan \n"}}))},
       {"turn done [ plan \n]"}},
      {"failed: the string errors joined, numbers skipped",
       {ChatEvent::message(result({{"is_error", true}, {"errors", {"one", 2, "three"}}, {"result", "r"}}))},
       {"turn failed [one; three]"}},
      {"failed: empty errors fall back to the result",
       {ChatEvent::message(result({{"is_error", true}, {"errors", Json::array()}, {"result", "the reason"}}))},
       {"turn failed [the reason]"}},
      {"the result empties the text of the turn",
       {ChatEvent::message(assistant({text_block("once")})), ChatEvent::message(done_empty),
        ChatEvent::message(done_empty)},
       {"turn done [once]", "turn done []"}},
      {"init with a session id tells the conversation; an empty id tells nothing",
       {ChatEvent::message(Json{{"type", "system"}, {"subtype", "init"}, {"session_id", "conv-1"}}),
        ChatEvent::message(Json{{"type", "system"}, {"subtype", "init"}, {"session_id", ""}}),
        ChatEvent::message(Json{{"type", "system"}, {"subtype", "status"}, {"session_id", "conv-2"}})},
       {"conversation conv-1"}},
      {"exit with and without a code", {ChatEvent::exit(std::nullopt), ChatEvent::exit(3)}, {"ended -", "ended 3"}},
      {"other events and odd shapes are ignored",
       {ChatEvent::stderr_text("noise"), ChatEvent::state_change(agent_streams::ChatSessionState::Idle),
        ChatEvent::info_value(Json::object()), ChatEvent::message(Json::array({1, 2})),
        ChatEvent::message(Json{{"type", 7}}), ChatEvent::message(Json{{"type", "assistant"}, {"message", "text"}}),
        ChatEvent::message(Json{{"type", "result"}, {"subtype", 5}, {"is_error", "yes"}, {"errors", "x"}})},
       {"turn done []"}},
  };
}

TEST(StreamWatch, TurnsStreamEventsIntoOutcomes) {
  for (auto& c : cases()) {
    auto queue = std::make_shared<OutcomeQueue>();
    StreamWatch watch(true, "om12345678-t1", 7, queue);
    for (const auto& event : c.events) watch_event(watch, event);
    std::vector<std::string> pushed;
    for (const auto& outcome : queue->drain()) pushed.push_back(describe(outcome));
    // Comparing whole lists also catches extra, lacking or reordered outcomes.
    EXPECT_EQ(pushed, c.pushed) << c.name;
  }
}

TEST(StreamWatch, OutcomesCarryTheWatchOfTheirSession) {
  auto queue = std::make_shared<OutcomeQueue>();
  StreamWatch planner_watch(false, "om12345678", 4, queue);
  watch_event(planner_watch, ChatEvent::message(Json{{"type", "system"}, {"subtype", "init"}, {"session_id", "c"}}));
  watch_event(planner_watch, ChatEvent::message(result({{"result", "plan"}})));
  watch_event(planner_watch, ChatEvent::exit(0));
  const auto outcomes = queue->drain();
  // The size must hold before the indexing below, and std::get throws if an outcome has another
  // type than expected.
  ASSERT_EQ(outcomes.size(), 3u);
  const auto& known = std::get<ConversationKnown>(outcomes[0]);
  EXPECT_FALSE(known.worker);
  EXPECT_EQ(known.id, "om12345678");
  EXPECT_EQ(known.run, 4u);
  const auto& turn = std::get<TurnEnded>(outcomes[1]);
  EXPECT_FALSE(turn.worker);
  EXPECT_EQ(turn.id, "om12345678");
  EXPECT_EQ(turn.run, 4u);
  const auto& ended = std::get<SessionEnded>(outcomes[2]);
  // The code is optional, so this also fails when no code was passed on.
  EXPECT_EQ(ended.exitCode, 0);
  EXPECT_EQ(ended.run, 4u);
}

}  // namespace
}  // namespace zolt::kestravo
