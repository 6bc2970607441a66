/*
 * Turns the events of one chat session into outcomes on its queue. An exit becomes a SessionEnded
 * at once; a message goes to a handler chosen by its "type" string. Assistant messages post
 * nothing: their text waits in `lastText` until the result message of the turn takes it out, as
 * the fallback for a result without text of its own. Outcomes carry the watch's worker flag, id
 * and run number, which tie them to one run of the session. JSON is read through `member`, so a
 * wrong shape reads like a missing key.
 */
#include "kestravo/stream_watch.h"

#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/code_points.h"
#include "base/join.h"

namespace zolt::kestravo {

namespace {

bool is_blank(std::string_view text) {
  return base::trim_unicode_white_space(text).empty();
}

// Null for a value that is no object as well as for a missing key, so lookups can be chained. The
// pointer leads into `object` and must not outlive it.
const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

bool string_is(const Json* value, std::string_view text) {
  return value && value->is_string() && value->get_ref<const std::string&>() == text;
}

void on_system(StreamWatch& watch, const Json& message) {
  if (!string_is(member(message, "subtype"), "init")) return;
  const Json* session = member(message, "session_id");
  if (!session || !session->is_string() || session->get_ref<const std::string&>().empty()) return;
  push_outcome(*watch.queue, ConversationKnown{watch.worker, watch.id, session->get<std::string>(), watch.run});
}

void on_assistant(StreamWatch& watch, const Json& message) {
  // A sub-agent's message is not the agent's reply.
  if (const Json* parent = member(message, "parent_tool_use_id"); parent && !parent->is_null()) return;
  const Json* inner = member(message, "message");
  const Json* content = inner ? member(*inner, "content") : nullptr;
  if (!content || !content->is_array()) return;
  std::vector<std::string> texts;
  for (const auto& block : *content) {
    if (!string_is(member(block, "type"), "text")) continue;
    const Json* text = member(block, "text");
    if (text && text->is_string()) texts.push_back(text->get<std::string>());
  }
  // A message without text blocks leaves the earlier text in place, so that text stays the
  // fallback for the result.
  if (texts.empty()) return;
  std::lock_guard lock(watch.lastTextLock);
  watch.lastText = base::join(texts, "\n");
}

TurnEnd end_of(const Json& message) {
  const Json* subtype = member(message, "subtype");
  // Tested before `is_error`, so an interrupted turn that is also marked as an error still ends as
  // Interrupted.
  if (string_is(subtype, "interrupted")) return TurnEnd::Interrupted;
  const Json* is_error = member(message, "is_error");
  if (is_error && is_error->is_boolean() && is_error->get<bool>()) return TurnEnd::Failed;
  if (subtype && subtype->is_string() && subtype->get_ref<const std::string&>().starts_with("error")) {
    return TurnEnd::Failed;
  }
  return TurnEnd::Done;
}

std::optional<std::string> reply_of(const Json& message) {
  const Json* result = member(message, "result");
  // Blank text counts as no reply, but other text is passed on untrimmed.
  if (!result || !result->is_string() || is_blank(result->get_ref<const std::string&>())) return std::nullopt;
  return result->get<std::string>();
}

std::optional<std::string> errors_of(const Json& message) {
  const Json* errors = member(message, "errors");
  if (!errors || !errors->is_array()) return std::nullopt;
  std::vector<std::string> texts;
  for (const auto& error : *errors) {
    // Entries that are not strings are skipped: ["a", 3, "b"] gives "a; b".
    if (error.is_string()) texts.push_back(error.get<std::string>());
  }
  std::string joined = base::join(texts, "; ");
  if (joined.empty()) return std::nullopt;
  return joined;
}

void on_result(StreamWatch& watch, const Json& message) {
  const TurnEnd end = end_of(message);
  const auto reply = reply_of(message);
  const auto errors = errors_of(message);
  std::string last;
  {
    std::lock_guard lock(watch.lastTextLock);
    // Taken out whatever the turn's end, so the next turn cannot inherit this one's text.
    last = std::exchange(watch.lastText, std::string());
  }
  std::string text;
  // A failed turn prefers its error list to the result text; any other end ignores the list.
  if (end == TurnEnd::Failed) {
    text = errors ? *errors : reply ? *reply : std::move(last);
  } else {
    text = reply ? *reply : std::move(last);
  }
  push_outcome(*watch.queue, TurnEnded{watch.worker, watch.id, std::move(text), watch.run, end});
}

void on_message(StreamWatch& watch, const Json& message) {
  const Json* type = member(message, "type");
  if (!type || !type->is_string()) return;
  const auto& kind = type->get_ref<const std::string&>();
  if (kind == "system") {
    on_system(watch, message);
  } else if (kind == "assistant") {
    on_assistant(watch, message);
  } else if (kind == "result") {
    on_result(watch, message);
  }
}

}  // namespace

void watch_event(StreamWatch& watch, const agent_streams::ChatEvent& event) {
  if (const auto* exit = std::get_if<agent_streams::ChatEvent::Exit>(&event.value)) {
    push_outcome(*watch.queue, SessionEnded{watch.worker, watch.id, exit->code, watch.run});
    return;
  }
  if (const auto* message = std::get_if<agent_streams::ChatEvent::Message>(&event.value)) {
    on_message(watch, message->data);
  }
}

}  // namespace zolt::kestravo
