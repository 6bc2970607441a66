/*
 * Builds the console, exception and failed-request lines of a page log from loosely shaped JSON
 * and keeps their size bounded. trim_page_value works on a whole record before a line is made from
 * it and limits depth, text bytes and call frames; fit_line works on the finished line and counts
 * characters. The line builders read fields through type-checked lookups, so a missing or oddly
 * typed one falls back to a default word or is left out. Nothing here keeps state between calls.
 */
#include "browser/page_log_lines.h"

#include <cstdint>

#include "base/json_member.h"
#include "base/unicode.h"

namespace zolt::browser {

namespace {

// The pointer aims into `object` and holds only while that object lives; a missing member and one
// that is not a text both give null.
const std::string* text_member(const Json& object, const char* key) {
  const Json* value = json_member(object, key);
  return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

// A number may be stored signed or unsigned, so both kinds are accepted; a fraction type such as
// 12.0, a negative number or a text gives nothing.
std::optional<std::int64_t> non_negative_integer(const Json* value) {
  if (!value) return std::nullopt;
  if (value->is_number_unsigned()) return static_cast<std::int64_t>(value->get<std::uint64_t>());
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) return value->get<std::int64_t>();
  return std::nullopt;
}

// The first element of `list` when it is a non-empty array.
const Json* first_of(const Json* list) {
  return list && list->is_array() && !list->empty() ? &(*list)[0] : nullptr;
}

// Needs a text of at least `limit` bytes. The cut moves back over UTF-8 continuation bytes so that
// no character is split: with limit 4000 and a three-byte character starting at byte 3998, it
// lands at 3998.
std::string cut_bytes(const std::string& text, std::size_t limit) {
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end) + "…";
}

// The text of one console argument as the log shows it.
std::string argument_text(const Json& argument) {
  // A value of false, 0 or "" still counts; only a missing or null one falls through to the names
  // below. Texts appear without quotes, other values as JSON.
  if (const Json* value = json_member(argument, "value"); value && !value->is_null()) {
    return value->is_string() ? value->get<std::string>() : value->dump();
  }
  for (const char* key : {"description", "unserializableValue", "type"}) {
    if (const auto* text = text_member(argument, key)) return *text;
  }
  return {};
}

std::string first_line(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

Json trim_page_value(const Json& value, int depth) {
  // Tested before the type, so even a plain number at depth 17 becomes null, and the recursion
  // ends here however deep the data goes.
  if (depth > kPageValueDepth) return nullptr;
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    return text.size() > kPageValueBytes ? Json(cut_bytes(text, kPageValueBytes)) : value;
  }
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& element : value) out.push_back(trim_page_value(element, depth + 1));
    return out;
  }
  if (!value.is_object()) return value;
  Json out = Json::object();
  // Only an object with a callFrames array is treated as a stack trace; elsewhere a member that
  // happens to be called "parent" is kept.
  const bool stack = value.contains("callFrames") && value["callFrames"].is_array();
  for (const auto& [key, element] : value.items()) {
    if (stack && (key == "parent" || key == "parentId")) continue;
    if (stack && key == "callFrames") {
      Json frames = Json::array();
      for (std::size_t i = 0; i < element.size() && i < kPageCallFrames; ++i) {
        // Two levels deeper, one for the list and one for the frame, just as the general path
        // would count them.
        frames.push_back(trim_page_value(element[i], depth + 2));
      }
      out[key] = std::move(frames);
      continue;
    }
    out[key] = trim_page_value(element, depth + 1);
  }
  return out;
}

std::string location_text(const Json& where) {
  const auto* url = text_member(where, "url");
  if (!url || url->empty()) return {};
  std::string text = " (at " + *url;
  // Records count from 0 and the text from 1: lineNumber 11 with columnNumber 4 gives ":12:5".
  // Without a line the column is left out too; without a column it reads 1.
  if (const auto line = non_negative_integer(json_member(where, "lineNumber"))) {
    const auto column = non_negative_integer(json_member(where, "columnNumber"));
    text += ":" + std::to_string(*line + 1) + ":" + std::to_string(column ? *column + 1 : 1);
  }
  return text + ")";
}

std::string console_line(const Json& params) {
  const auto* type = text_member(params, "type");
  // A missing type, or one other than the two tested below, reads as an error.
  const char* kind = "console error";
  if (type && *type == "assert") kind = "console assert";
  if (type && *type == "warning") kind = "console warning";
  std::string text;
  if (const Json* args = json_member(params, "args"); args && args->is_array()) {
    for (std::size_t i = 0; i < args->size(); ++i) {
      if (i > 0) text += ' ';
      text += argument_text((*args)[i]);
    }
  }
  std::string location;
  if (const Json* stack = json_member(params, "stackTrace")) {
    if (const Json* frame = first_of(json_member(*stack, "callFrames"))) location = location_text(*frame);
  }
  return std::string(kind) + ": " + text + location;
}

std::string exception_line(const Json& params) {
  static const Json none = nullptr;
  const Json* found = json_member(params, "exceptionDetails");
  const Json& details = found ? *found : none;
  const auto* label = text_member(details, "text");
  const char* kind = label && label->find("in promise") != std::string::npos ? "unhandled rejection" : "uncaught";
  std::string text = "exception";
  const Json* exception = json_member(details, "exception");
  const auto* description = exception ? text_member(*exception, "description") : nullptr;
  if (description && !description->empty()) {
    // A description can carry the stack below its message, so just its first line goes into the
    // text.
    text = first_line(*description);
  } else if (label) {
    text = *label;
  }
  std::string location;
  if (const Json* stack = json_member(details, "stackTrace")) {
    if (const Json* frame = first_of(json_member(*stack, "callFrames"))) location = location_text(*frame);
  }
  // Without a usable stack frame, the url and position held by the details themselves are tried.
  if (location.empty()) location = location_text(details);
  return std::string(kind) + ": " + text + location;
}

std::string request_failed_line(const Json& params) {
  const auto* method = text_member(params, "method");
  const auto* url = text_member(params, "url");
  std::string outcome = "no answer";
  // A status wins over errorText: 404 with "Not Found" ends in "-> 404 Not Found", and an empty
  // status text leaves just the number.
  if (const auto status = non_negative_integer(json_member(params, "status"))) {
    const auto* status_text = text_member(params, "statusText");
    outcome = std::to_string(*status);
    if (status_text && !status_text->empty()) outcome += " " + *status_text;
    while (!outcome.empty() && (outcome.back() == ' ' || outcome.back() == '\t')) outcome.pop_back();
  } else if (const auto* error = text_member(params, "errorText")) {
    outcome = *error;
  }
  std::string cors;
  if (const auto* cors_error = text_member(params, "corsError")) cors = " (CORS: " + *cors_error + ")";
  return "request failed: " + (method ? *method : std::string("GET")) + " " + (url ? *url : std::string()) + " -> " +
         outcome + cors;
}

std::string fit_line(std::string text) {
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  std::size_t pos = 0;
  std::size_t chars = 0;
  while (pos < text.size()) {
    // Tested before the next character is taken, so exactly 600 characters pass whole and the
    // ellipsis appears only when a 601st follows.
    if (chars == kPageLineChars) return text.substr(0, pos) + "…";
    const std::size_t step = base::utf8_sequence_length(text, pos);
    // A step of 0 would stall the loop, so such a byte is passed over as one character.
    pos += step == 0 ? 1 : step;
    ++chars;
  }
  return text;
}

}  // namespace zolt::browser
