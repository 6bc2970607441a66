/*
 * Maps each Codex event to zero or more stream-json messages. translate_codex_event picks the case
 * by event type and passes item events on to translate_item, which sorts them into notes, texts
 * and tool calls; codex_tool_result then works out the text and error flag of a finished tool. The
 * caller's TurnContext is the only state: it must be the same object for all events of a turn and
 * a new one for the next, since it holds the ids already announced and whether the turn has ended.
 */
#include "agent_streams/codex_translation.h"

#include <string_view>

namespace zolt::agent_streams {
namespace {

// A string member, or "" when it is missing or not a string: Codex leaves out what it has not got.
std::string text_of(const SortedJson& object, std::string_view key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

// Dumping never throws, even for text that is not valid UTF-8.
std::string json_text(const SortedJson& value) {
  return value.dump(-1, ' ', false, SortedJson::error_handler_t::replace);
}

// A clock set back during the turn gives 0 and not a negative time: a start at 5000 gives 2500 at
// 7500, but 0 at 4000.
std::int64_t duration_since(const TurnContext& context, std::int64_t now_ms) {
  return now_ms > context.started_ms ? now_ms - context.started_ms : 0;
}

SortedJson note(std::string_view tone, std::string text) {
  return {{"type", "system"}, {"subtype", "zolt_note"}, {"tone", tone}, {"text", std::move(text)}};
}

SortedJson state_change(std::string_view state) {
  return {{"type", "system"}, {"subtype", "session_state_changed"}, {"state", state}};
}

// The message id gets the codex- prefix, while a tool_use block inside keeps the bare item id,
// because tool results refer to that one.
SortedJson assistant_message(const std::string& item_id, SortedJson block) {
  SortedJson message = {
      {"id", "codex-" + item_id}, {"role", "assistant"}, {"content", SortedJson::array({std::move(block)})}};
  return {{"type", "assistant"}, {"message", std::move(message)}, {"parent_tool_use_id", nullptr}};
}

// `item_id` has to equal the id of the tool_use block shown earlier, as this is what ties the
// result to its call. `content` is the text of the result, and `result` travels beside the message
// as structured data.
SortedJson tool_result(const std::string& item_id, std::string content, bool is_error, SortedJson result) {
  SortedJson block = {
      {"type", "tool_result"}, {"tool_use_id", item_id}, {"content", std::move(content)}, {"is_error", is_error}};
  SortedJson message = {{"role", "user"}, {"content", SortedJson::array({std::move(block)})}};
  return {{"type", "user"},
          {"message", std::move(message)},
          {"parent_tool_use_id", nullptr},
          {"tool_use_result", std::move(result)}};
}

SortedJson success_result(const SortedJson& event, const TurnContext& context, std::int64_t now_ms) {
  SortedJson usage = SortedJson::object();
  if (auto it = event.find("usage"); it != event.end() && it->is_object()) usage = *it;
  // A missing count becomes 0, and so do all three when the event has no usage object. With
  // input_tokens 1200, cached_input_tokens 1000 and output_tokens 50 the result reports 1200, 1000
  // as cache_read_input_tokens, and 50.
  auto usage_value = [&](const char* key) { return usage.contains(key) ? usage[key] : SortedJson(0); };
  SortedJson mapped = {{"input_tokens", usage_value("input_tokens")},
                       {"cache_read_input_tokens", usage_value("cached_input_tokens")},
                       {"output_tokens", usage_value("output_tokens")}};
  return {{"type", "result"},
          {"subtype", "success"},
          {"is_error", false},
          {"duration_ms", duration_since(context, now_ms)},
          {"usage", std::move(mapped)}};
}

SortedJson failure_result(const SortedJson& event, const TurnContext& context, std::int64_t now_ms) {
  std::string message = "the turn failed";
  static const SortedJson::json_pointer pointer("/error/message");
  // The check with the pointer is false when either level is missing, so an event without an error
  // object keeps the general message.
  if (event.contains(pointer) && event.at(pointer).is_string()) message = event.at(pointer).get<std::string>();
  return {{"type", "result"},
          {"subtype", "error_during_execution"},
          {"is_error", true},
          {"errors", SortedJson::array({message})},
          {"duration_ms", duration_since(context, now_ms)}};
}

bool is_tool_item(std::string_view type) {
  return type == "command_execution" || type == "file_change" || type == "mcp_tool_call" || type == "web_search" ||
         type == "todo_list";
}

// The fallback stands in for a missing member only; a member that is null is copied as null.
SortedJson copy_or(const SortedJson& item, std::string_view key, SortedJson fallback) {
  auto it = item.find(key);
  return it == item.end() ? fallback : *it;
}

SortedJson todo_entries(const SortedJson& item) {
  SortedJson todos = SortedJson::array();
  auto it = item.find("items");
  if (it == item.end() || !it->is_array()) return todos;
  for (const auto& entry : *it) {
    // Only the boolean true counts as done. An entry that is not an object becomes a pending one
    // with empty text.
    bool done = entry.is_object() && entry.contains("completed") && entry["completed"] == true;
    todos.push_back({{"content", text_of(entry, "text")}, {"status", done ? "completed" : "pending"}});
  }
  return todos;
}

// The tool name and input under which an item is shown, as Claude Code's own tools would be.
std::pair<std::string, SortedJson> tool_call(std::string_view type, const SortedJson& item) {
  if (type == "command_execution") return {"Bash", {{"command", text_of(item, "command")}}};
  if (type == "file_change") return {"FileChange", {{"changes", copy_or(item, "changes", SortedJson::array())}}};
  if (type == "mcp_tool_call") {
    // Server "docs" and tool "search" give mcp__docs__search.
    return {"mcp__" + text_of(item, "server") + "__" + text_of(item, "tool"),
            copy_or(item, "arguments", SortedJson::object())};
  }
  if (type == "web_search") return {"WebSearch", {{"query", text_of(item, "query")}}};
  return {"TodoWrite", {{"todos", todo_entries(item)}}};
}

void translate_tool_item(std::string_view type, const SortedJson& item, const std::string& item_id, bool completed,
                         TurnContext& context, std::vector<SortedJson>& out) {
  // A todo list is shown again at every update so the view always has its latest state.
  if (type == "todo_list" || !context.announced_ids.contains(item_id)) {
    context.announced_ids.insert(item_id);
    auto [name, input] = tool_call(type, item);
    SortedJson block = {{"type", "tool_use"}, {"id", item_id}, {"name", std::move(name)}, {"input", std::move(input)}};
    out.push_back(assistant_message(item_id, std::move(block)));
  }
  if (!completed) return;
  // These two have no output text to extract; the view gets the whole item as structured data.
  if (type == "web_search" || type == "todo_list") {
    out.push_back(tool_result(item_id, "", false, item));
    return;
  }
  auto result = codex_tool_result(item);
  out.push_back(tool_result(item_id, std::move(result.content), result.is_error, std::move(result.tool_use_result)));
}

void translate_item(const SortedJson& event, bool completed, TurnContext& context, std::vector<SortedJson>& out) {
  auto it = event.find("item");
  if (it == event.end() || !it->is_object()) return;
  const SortedJson& item = *it;
  std::string type = text_of(item, "type");
  std::string item_id = text_of(item, "id");
  // Done before anything uses the id, so the announced ids, the tool_use block and its result all
  // agree. In turn ab12cd34 the item item_1 becomes ab12cd34-item_1.
  if (!context.turn_id.empty()) item_id = context.turn_id + "-" + item_id;

  // An error item is only a warning and leaves the turn unfinished. It is passed on for started
  // and updated events as well, since `completed` is not looked at.
  if (type == "error") {
    out.push_back(note("warning", text_of(item, "message")));
  } else if (type == "agent_message" || type == "reasoning") {
    // Text is taken from the completed event alone; using the earlier ones too would show the same
    // message more than once.
    if (!completed) return;
    SortedJson block = type == "agent_message" ? SortedJson{{"type", "text"}, {"text", text_of(item, "text")}}
                                               : SortedJson{{"type", "thinking"}, {"thinking", text_of(item, "text")}};
    out.push_back(assistant_message(item_id, std::move(block)));
  } else if (is_tool_item(type)) {
    translate_tool_item(type, item, item_id, completed, context, out);
  }
}

// Takes the first form that fits: a plain string, the text elements of `content` joined by line
// breaks, a non-null `structured_content`, and last the whole result as JSON. The elements text
// "a", an image and text "b" give "a", a line break and "b", as the image is skipped.
std::string mcp_content(const SortedJson& item) {
  auto it = item.find("result");
  if (it == item.end()) return {};
  const SortedJson& result = *it;
  if (result.is_string()) return result.get<std::string>();
  if (result.is_object()) {
    if (auto content = result.find("content"); content != result.end() && content->is_array()) {
      std::string joined;
      bool any = false;
      for (const auto& element : *content) {
        if (text_of(element, "type") != "text") continue;
        if (any) joined += "\n";
        joined += text_of(element, "text");
        any = true;
      }
      // Tests the flag and not the text, so a single empty text element answers an empty string
      // and does not fall through to the JSON forms.
      if (any) return joined;
    }
    if (auto structured = result.find("structured_content"); structured != result.end() && !structured->is_null()) {
      return json_text(*structured);
    }
  }
  return json_text(result);
}

}  // namespace

CodexToolResult codex_tool_result(const SortedJson& item) {
  std::string type = text_of(item, "type");
  std::string status = text_of(item, "status");
  if (type == "command_execution") {
    if (status == "declined") {
      return {"The command was declined (the sandbox does not allow it).", true, {{"declined", true}}};
    }
    std::string output = text_of(item, "aggregated_output");
    SortedJson exit_code = nullptr;
    // Stays null when Codex gave no integer code, which the line below then does not count as a
    // failure.
    if (auto it = item.find("exit_code"); it != item.end() && it->is_number_integer()) exit_code = *it;
    // Either sign is enough: code 1 fails even with the status completed, and the status failed
    // counts even with code 0 or none.
    bool failed = (!exit_code.is_null() && exit_code != 0) || status == "failed";
    return {output, failed, {{"stdout", output}, {"exit_code", exit_code}}};
  }
  if (type == "file_change") {
    std::string lines;
    if (auto it = item.find("changes"); it != item.end() && it->is_array()) {
      bool first = true;
      for (const auto& change : *it) {
        if (!first) lines += "\n";
        first = false;
        // One line per changed file, the kind before the path, such as "update src/a.cpp".
        lines += text_of(change, "kind") + " " + text_of(change, "path");
      }
    }
    return {lines, status == "failed", item};
  }
  // A non-null error decides alone, whatever the status or result say. Its message is used when it
  // is a string; otherwise the whole error is shown as JSON.
  if (auto it = item.find("error"); it != item.end() && !it->is_null()) {
    std::string message = it->is_object() && it->contains("message") && (*it)["message"].is_string()
                              ? (*it)["message"].get<std::string>()
                              : json_text(*it);
    return {message, true, item};
  }
  return {mcp_content(item), status == "failed", item};
}

std::vector<SortedJson> translate_codex_event(const SortedJson& event, TurnContext& context, std::int64_t now_ms) {
  std::vector<SortedJson> out;
  if (!event.is_object()) return out;
  auto type_it = event.find("type");
  if (type_it == event.end() || !type_it->is_string()) return out;
  const std::string& type = type_it->get_ref<const std::string&>();

  if (type == "thread.started") {
    // Carries the thread id under the name session_id; from here the session learns the
    // conversation id that later turns resume.
    out.push_back({{"type", "system"}, {"subtype", "init"}, {"session_id", text_of(event, "thread_id")}});
  } else if (type == "turn.started") {
    out.push_back(state_change("running"));
  } else if (type == "item.started" || type == "item.updated" || type == "item.completed") {
    translate_item(event, type == "item.completed", context, out);
  } else if (type == "turn.completed") {
    // Tells the turn's reader that the result has been given, so end_turn does not add a second
    // one. The result goes out before the idle state, which closes the turn.
    context.finished = true;
    out.push_back(success_result(event, context, now_ms));
    out.push_back(state_change("idle"));
  } else if (type == "turn.failed") {
    context.finished = true;
    out.push_back(failure_result(event, context, now_ms));
    out.push_back(state_change("idle"));
  } else if (type == "error") {
    // Shown as a note only: `finished` stays unset, so the turn still needs a turn.completed, a
    // turn.failed or the child's exit to end.
    out.push_back(note("error", text_of(event, "message")));
  }
  return out;
}

}  // namespace zolt::agent_streams
