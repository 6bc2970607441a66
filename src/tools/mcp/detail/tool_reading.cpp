/*
 * Turns JSON from a server into the program's own tool and result types without failing on odd
 * input. read_tool rejects an element without a usable name, while its other members fall back to
 * unset or a default when their type is wrong. Titles and descriptions are cut by
 * first_characters, and read_annotations accepts its fields all together or not at all.
 */
#include "tools/mcp/detail/tool_reading.h"

#include "base/code_points.h"
#include "base/json_member.h"
#include "base/unicode.h"

namespace zolt::tools::detail {

namespace {

constexpr std::size_t kMaxToolName = 128;
constexpr std::size_t kMaxTitle = 200;
constexpr std::size_t kMaxDescription = 4000;

std::optional<std::string> text_member(const Json& object, const char* key, std::size_t limit) {
  const Json* value = json_member(object, key);
  if (!value || !value->is_string()) return std::nullopt;
  return first_characters(value->get_ref<const std::string&>(), limit);
}

std::optional<std::string> acceptable_name(const Json& object) {
  const Json* value = json_member(object, "name");
  if (!value || !value->is_string()) return std::nullopt;
  const std::string_view name = base::trim_unicode_white_space(value->get_ref<const std::string&>());
  // The limit counts bytes of the trimmed name, and a longer name is refused rather than cut,
  // unlike a title.
  if (name.empty() || name.size() > kMaxToolName) return std::nullopt;
  for (const auto& point : base::code_points(name)) {
    if (base::is_control_character(point.value)) return std::nullopt;
  }
  return std::string(name);
}

// One annotation field: unset when absent or null, false when the type is wrong.
template <typename T>
bool read_field(const Json* value, std::optional<T>& out) {
  if (!value || value->is_null()) return true;
  if constexpr (std::is_same_v<T, bool>) {
    if (!value->is_boolean()) return false;
  } else {
    if (!value->is_string()) return false;
  }
  out = value->get<T>();
  return true;
}

}  // namespace

std::string first_characters(std::string_view text, std::size_t limit) {
  std::size_t pos = 0;
  std::size_t count = 0;
  while (pos < text.size() && count < limit) {
    const std::size_t length = base::utf8_sequence_length(text, pos);
    // A length of 0 still moves one byte on, so the loop cannot hang. A two-byte "é" counts as one
    // character towards the limit.
    pos += length == 0 ? 1 : length;
    ++count;
  }
  return std::string(text.substr(0, pos));
}

ToolAnnotations read_annotations(const Json* value) {
  ToolAnnotations out;
  if (!value) return out;
  const Json* fields[5] = {};
  if (value->is_object()) {
    static constexpr const char* kNames[5] = {"title", "readOnlyHint", "destructiveHint", "idempotentHint",
                                              "openWorldHint"};
    for (int i = 0; i < 5; ++i) fields[i] = json_member(*value, kNames[i]);
  } else if (value->is_array()) {
    if (value->size() > 5) return {};
    // By position, ["Build", true] sets the title and the read-only hint and leaves the other
    // three unset.
    for (std::size_t i = 0; i < value->size(); ++i) fields[i] = &(*value)[i];
  } else {
    return out;
  }
  // One field of a wrong type drops the others too: a proper title is lost beside a readOnlyHint
  // of "yes".
  const bool ok = read_field(fields[0], out.title) && read_field(fields[1], out.read_only_hint) &&
                  read_field(fields[2], out.destructive_hint) && read_field(fields[3], out.idempotent_hint) &&
                  read_field(fields[4], out.open_world_hint);
  return ok ? out : ToolAnnotations{};
}

std::optional<McpTool> read_tool(const Json& element) {
  if (!element.is_object()) return std::nullopt;
  auto name = acceptable_name(element);
  if (!name) return std::nullopt;
  McpTool tool;
  tool.name = std::move(*name);
  tool.title = text_member(element, "title", kMaxTitle);
  tool.description = text_member(element, "description", kMaxDescription);
  tool.annotations = read_annotations(json_member(element, "annotations"));
  const Json* input = json_member(element, "inputSchema");
  // A missing or malformed schema becomes one that asks for an object, so input_schema is set for
  // each tool returned.
  tool.input_schema = input && input->is_object() ? *input : Json{{"type", "object"}};
  const Json* output = json_member(element, "outputSchema");
  if (output && output->is_object()) tool.output_schema = *output;
  return tool;
}

// Takes the result by value so that large content can be moved out instead of copied.
ToolCallResult read_call_result(Json result) {
  ToolCallResult out;
  if (!result.is_object()) return out;
  if (auto content = result.find("content"); content != result.end() && content->is_array()) {
    auto& items = content->get_ref<Json::array_t&>();
    out.content.reserve(items.size());
    for (auto& element : items) out.content.push_back(std::move(element));
  }
  if (auto structured = result.find("structuredContent"); structured != result.end() && !structured->is_null()) {
    out.structured_content = std::move(*structured);
  }
  // Still readable after the moves above, which empty just what they took. A value that is not a
  // boolean counts as no error.
  const Json* is_error = json_member(result, "isError");
  out.is_error = is_error && is_error->is_boolean() && is_error->get<bool>();
  return out;
}

}  // namespace zolt::tools::detail
