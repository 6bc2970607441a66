/*
 * Parses the JSON body of a hook event and extracts short display texts from it.
 * parse_hook_payload drives the work: parse_body yields a JSON value, payload_text_field reads
 * single keys, and one_line_summary shortens the longer texts. For a tool event, tool_detail picks
 * the input key that fits the tool and shortens its first filled line. Absence passes through the
 * steps as nullopt, so a missing key or a wrong type costs that field and not the payload.
 */
#include "agents/hook_payload.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/code_points.h"

namespace zolt::agents {

namespace {

constexpr std::size_t kPromptLimit = 400;
constexpr std::size_t kMessageLimit = 120;
constexpr std::size_t kDetailLimit = 120;

// With exceptions switched off, a failed parse returns a discarded value. Like the null for a
// missing body it is no object, so the one is_object test in parse_hook_payload covers both.
SortedJson parse_body(std::optional<std::string_view> body) {
  if (!body || body->empty()) return nullptr;
  // Invalid JSON and invalid UTF-8 inside strings both fail here; the payload then stays empty.
  return SortedJson::parse(body->begin(), body->end(), nullptr, false);
}

std::optional<std::string> summarized(std::optional<std::string> text, std::size_t limit) {
  if (!text) return std::nullopt;
  return one_line_summary(*text, limit);
}

// The first of `keys` that gives a text in `input`.
std::optional<std::string> first_text(const SortedJson& input, std::initializer_list<std::string_view> keys) {
  // Blank texts and values of another type count as missing, so the next key still gets its turn.
  for (const auto key : keys) {
    if (auto text = payload_text_field(input, key)) return text;
  }
  return std::nullopt;
}

bool is_one_of(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The text a tool works on, chosen by the tool's name; a named tool never falls back to other keys.
std::optional<std::string> tool_source_text(std::string_view tool, const SortedJson& input,
                                            const std::optional<std::string>& cwd) {
  const auto shown_path = [&](std::optional<std::string> path) -> std::optional<std::string> {
    if (!path) return std::nullopt;
    return relative_display_path(*path, cwd);
  };
  if (is_one_of(tool, {"Bash", "PowerShell"})) return payload_text_field(input, "command");
  if (is_one_of(tool, {"Read", "Edit", "Write", "MultiEdit"})) return shown_path(payload_text_field(input, "file_path"));
  if (tool == "NotebookEdit") return shown_path(first_text(input, {"notebook_path", "file_path"}));
  if (is_one_of(tool, {"Grep", "Glob"})) return payload_text_field(input, "pattern");
  if (tool == "WebFetch") return payload_text_field(input, "url");
  if (tool == "WebSearch") return payload_text_field(input, "query");
  if (tool == "Skill") return first_text(input, {"skill", "command"});
  if (is_one_of(tool, {"Task", "Agent"})) return first_text(input, {"description", "subagent_type"});
  // Reached by tools not named above. A description wins over a command when both are given, and a
  // file_path found here is not shortened against `cwd`.
  return first_text(input, {"description", "command", "file_path", "query"});
}

// The first line of `text` that is not blank ("\r\n" counts as one line end).
std::optional<std::string_view> first_filled_line(std::string_view text) {
  while (true) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (!base::trim_unicode_white_space(line).empty()) return line;
    if (end == std::string_view::npos) return std::nullopt;
    // A text ending in '\n' becomes empty here, and the next round ends the loop. "\r\n  \nls -la"
    // passes two blank lines and yields "ls -la".
    text.remove_prefix(end + 1);
  }
}

std::optional<std::string> tool_detail(const std::optional<std::string>& tool, const SortedJson& value,
                                       const std::optional<std::string>& cwd) {
  if (!tool) return std::nullopt;
  const auto input = value.find("tool_input");
  if (input == value.end()) return std::nullopt;
  const auto source = tool_source_text(*tool, *input, cwd);
  if (!source) return std::nullopt;
  // The line is a view into `source`, which must stay alive until the summary has copied it.
  const auto line = first_filled_line(*source);
  if (!line) return std::nullopt;
  return one_line_summary(*line, kDetailLimit);
}

// The first question of an AskUserQuestion call, when the call carries one.
std::optional<std::string> first_question(const SortedJson& value) {
  const auto input = value.find("tool_input");
  // Each level's type is tested before use, because front() on an empty array is undefined and
  // get<std::string> throws on a value that is no string.
  if (input == value.end() || !input->is_object()) return std::nullopt;
  const auto questions = input->find("questions");
  if (questions == input->end() || !questions->is_array() || questions->empty()) return std::nullopt;
  const auto& first = questions->front();
  if (!first.is_object()) return std::nullopt;
  const auto question = first.find("question");
  if (question == first.end() || !question->is_string()) return std::nullopt;
  return question->get<std::string>();
}

}  // namespace

std::optional<std::string> payload_text_field(const SortedJson& value, std::string_view key) {
  if (!value.is_object()) return std::nullopt;
  const auto found = value.find(key);
  if (found == value.end() || !found->is_string()) return std::nullopt;
  // This view refers to the string inside `value`, so the result is copied out.
  const std::string_view trimmed = base::trim_unicode_white_space(found->get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// The first pass collapses white space and counts code points, not bytes; the second cuts only
// when the count exceeds `limit`. With limit 3, "  ab \n c" collapses to "ab c", counts 4 and
// comes out as "ab…".
std::string one_line_summary(std::string_view text, std::size_t limit) {
  std::string collapsed;
  collapsed.reserve(text.size());
  std::size_t count = 0;
  bool pending_space = false;
  for (const auto& point : base::code_points(text)) {
    if (base::is_unicode_white_space(point.value)) {
      // The space is only noted here and written before the next visible character, so a run at
      // the end leaves nothing. At the start `collapsed` is empty and nothing is noted.
      pending_space = !collapsed.empty();
      continue;
    }
    if (pending_space) {
      collapsed += ' ';
      ++count;
      pending_space = false;
    }
    collapsed.append(point.bytes);
    ++count;
  }
  if (count <= limit) return collapsed;
  // The loop below stops at taken + 1 == limit, which a limit of 0 never meets, so the whole text
  // would be copied.
  if (limit == 0) return {};
  std::string cut;
  std::size_t taken = 0;
  for (const auto& point : base::code_points(collapsed)) {
    if (taken + 1 == limit) break;
    cut.append(point.bytes);
    ++taken;
  }
  return cut + "\u2026";
}

// Each byte stays one byte and only the end is shortened; relative_display_path relies on this for
// its offsets.
std::string path_compare_key(std::string_view path) {
  std::string key(path);
  std::replace(key.begin(), key.end(), '/', '\\');
  while (!key.empty() && key.back() == '\\') key.pop_back();
  return key;
}

std::string relative_display_path(std::string_view path, const std::optional<std::string>& cwd) {
  if (!cwd) return std::string(path);
  const std::string path_key = path_compare_key(path);
  const std::string folder_key = path_compare_key(*cwd);
  // The length test keeps the index in range and excludes the folder itself. The separator test
  // excludes siblings: with cwd "/home/a", "/home/ab/c" has 'b' at index 7 and stays unchanged,
  // while "/home/a/src/x.c" becomes "src\x.c".
  const bool beneath = folder_key.size() < path_key.size() && path_key.starts_with(folder_key) &&
                       path_key[folder_key.size()] == '\\';
  if (!beneath) return std::string(path);
  // The key keeps the path's bytes one for one, so the position carries over.
  std::string shown(path);
  // Built from the path and not its key, so a trailing separator survives.
  std::replace(shown.begin(), shown.end(), '/', '\\');
  return shown.substr(folder_key.size() + 1);
}

HookPayload parse_hook_payload(std::string_view event, std::optional<std::string_view> body) {
  HookPayload payload;
  payload.event = std::string(event);
  const SortedJson value = parse_body(body);
  // The event is set by now, so an unusable body still yields a payload naming it.
  if (!value.is_object()) return payload;

  const auto cwd = payload_text_field(value, "cwd");
  payload.tool_name = payload_text_field(value, "tool_name");
  payload.session_id = payload_text_field(value, "session_id");
  payload.permission_mode = payload_text_field(value, "permission_mode");
  payload.prompt = summarized(payload_text_field(value, "prompt"), kPromptLimit);
  payload.notification_type = payload_text_field(value, "notification_type");
  payload.message = summarized(payload_text_field(value, "message"), kMessageLimit);
  payload.last_assistant_message = summarized(payload_text_field(value, "last_assistant_message"), kPromptLimit);
  payload.reason = payload_text_field(value, "reason");
  if (!payload.reason) payload.reason = payload_text_field(value, "trigger");
  payload.error = payload_text_field(value, "error");
  // Any value but null marks a subagent, whatever its type.
  const auto agent = value.find("agent_id");
  payload.from_subagent = agent != value.end() && !agent->is_null();

  payload.detail = tool_detail(payload.tool_name, value, cwd);
  // tool_detail may have found a text under its general keys; a question replaces it.
  if (payload.tool_name == "AskUserQuestion") {
    if (auto question = first_question(value)) payload.detail = one_line_summary(*question, kDetailLimit);
  }
  return payload;
}

}  // namespace zolt::agents
