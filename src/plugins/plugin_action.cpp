/*
 * Turns an action written in a manifest into a typed Action, checks a finished Action against the
 * rest of the manifest, and writes one back as JSON. decode_action picks the object or the array
 * reader by JSON type; both yield an ActionFields whose values follow the field order of
 * variant_forms, and build_action picks them out by index. That one table thus ties together the
 * array form, the indexes and the error texts. Decoding errors are plain strings, while
 * check_action runs later, once panes and commands are known, and answers an AppError.
 */
#include "plugins/plugin_action.h"

#include <fmt/format.h>

#include <array>

#include "base/code_points.h"
#include "base/unicode.h"
#include "plugins/detail/record_reader.h"
#include "plugins/plugin_manifest.h"
#include "plugins/plugin_rules.h"

namespace zolt::plugins {

namespace {

using detail::at_position;
using detail::PosJson;
using detail::type_refusal;

struct VariantForm {
  std::string_view tag;
  std::vector<std::string_view> fields;
};

// Field order matters: it is the order of the values after the tag in the array form and the index
// order build_action relies on, so reordering a row breaks both. The table is static, so the
// VariantForm pointers handed out by variant_of stay valid.
const std::array<VariantForm, 6>& variant_forms() {
  static const std::array<VariantForm, 6> forms{{
      {"notify", {"message", "level"}},
      {"openPane", {"pane"}},
      {"openUrl", {"url"}},
      {"runInTerminal", {"command", "cwd"}},
      {"callTool", {"server", "tool", "arguments"}},
      {"command", {"command"}},
  }};
  return forms;
}

// Goes by the field name alone, whatever the variant, so a new variant that reuses one of these
// names gets an optional field. build_action has to read the same fields as optional.
bool is_optional_field(std::string_view field) {
  return field == "level" || field == "cwd" || field == "arguments";
}

std::string tag_list() {
  std::string list;
  for (const auto& form : variant_forms()) list += fmt::format("{}`{}`", list.empty() ? "" : ", ", form.tag);
  return list;
}

// The tag must match exactly, case included: "openpane" is an unknown variant. The refused tag
// goes through Json so that quotes and control characters in it appear escaped in the message.
std::expected<const VariantForm*, std::string> variant_of(const PosJson& tag) {
  if (tag.type != PosJson::Type::String) return std::unexpected(type_refusal(tag, "an action type"));
  for (const auto& form : variant_forms()) {
    if (form.tag == tag.text) return &form;
  }
  return std::unexpected(
      at_position(fmt::format("unknown variant {}, expected one of {}", Json(tag.text).dump(), tag_list()), tag.pos));
}

// The fields of one action in its variant's order (nullptr where absent), from either form.
struct ActionFields {
  const VariantForm* form = nullptr;
  // One entry per field of `form`, at the same index. The pointers lead into the parsed PosJson,
  // which must outlive this struct.
  std::vector<const PosJson*> values;
  // Start of the whole action, used to report a missing field, which has no position of its own.
  detail::TextPos pos;
};

// Looks for the tag before opening the record, because the allowed keys depend on the variant.
// `type` may therefore stand anywhere in the object.
std::expected<ActionFields, std::string> fields_of_object(const PosJson& value) {
  ActionFields out;
  out.pos = value.pos;
  const PosJson* tag = nullptr;
  for (const auto& member : value.members) {
    if (member.key != "type") continue;
    // The scan goes on after the first hit so that a second `type` is refused instead of one of
    // the two silently winning.
    if (tag) return std::unexpected(at_position("duplicate field `type`", member.key_pos));
    tag = &member.value;
  }
  if (!tag) return std::unexpected(at_position("missing field `type`", value.pos));
  auto form = variant_of(*tag);
  if (!form) return std::unexpected(std::move(form).error());
  out.form = *form;
  std::vector<std::string_view> allowed{"type"};
  allowed.insert(allowed.end(), out.form->fields.begin(), out.form->fields.end());
  auto record = detail::RecordReader::open(value, "an action", allowed);
  if (!record) {
    // The refusal lists the variant's own keys; "type" is understood.
    std::string list;
    for (const auto field : out.form->fields) list += fmt::format("{}`{}`", list.empty() ? "" : ", ", field);
    // The first key outside the allowed set gets a message that names the variant. If there is no
    // such key, opening failed for another reason and the reader's own error is passed on.
    for (const auto& member : value.members) {
      if (std::find(allowed.begin(), allowed.end(), member.key) == allowed.end()) {
        return std::unexpected(at_position(fmt::format("unknown field {} in a {} action, expected one of {}",
                                                       Json(member.key).dump(), out.form->tag, list),
                                           member.key_pos));
      }
    }
    return std::unexpected(std::move(record).error());
  }
  // Follows the table, not the order in the file, so that the indexes mean the same as in the
  // array form.
  for (const auto field : out.form->fields) out.values.push_back(record->find(field));
  return out;
}

// Position alone decides here: the tag is item 0 and field i is item i + 1. An empty array is
// reported like an object without `type`.
std::expected<ActionFields, std::string> fields_of_array(const PosJson& value) {
  ActionFields out;
  out.pos = value.pos;
  if (value.items.empty()) return std::unexpected(at_position("missing field `type`", value.pos));
  auto form = variant_of(value.items.front());
  if (!form) return std::unexpected(std::move(form).error());
  out.form = *form;
  const std::size_t found = value.items.size() - 1;
  // Optional values cannot be left off: ["notify", "hi"] has 1 value against 2 fields and is
  // refused, while ["notify", "hi", null] passes.
  if (found != out.form->fields.size()) {
    return std::unexpected(at_position(fmt::format("invalid length {}, expected {} values after the tag `{}`", found,
                                                   out.form->fields.size(), out.form->tag),
                                       value.pos));
  }
  for (std::size_t i = 1; i < value.items.size(); ++i) out.values.push_back(&value.items[i]);
  return out;
}

// A JSON null counts as a wrong type here, not as a missing field, because its pointer is set.
std::expected<std::string, std::string> field_text(const ActionFields& fields, std::size_t index) {
  const std::string_view key = fields.form->fields[index];
  const PosJson* value = fields.values[index];
  if (!value) return std::unexpected(at_position(fmt::format("missing field `{}`", key), fields.pos));
  if (value->type != PosJson::Type::String) return std::unexpected(type_refusal(*value, "a string"));
  return value->text;
}

// An explicit null means the same as an absent field. The array form needs this, since there each
// place must be filled.
std::expected<std::optional<std::string>, std::string> field_optional_text(const ActionFields& fields,
                                                                           std::size_t index) {
  const PosJson* value = fields.values[index];
  if (!value || value->type == PosJson::Type::Null) return std::optional<std::string>();
  if (value->type != PosJson::Type::String) return std::unexpected(type_refusal(*value, "a string"));
  return std::optional<std::string>(value->text);
}

// Declares `target` with the value moved out, or returns the error from the enclosing function. It
// expands to several statements, so it cannot be the body of an `if` without braces.
#define ZOLT_FIELD(target, expr)                                                \
  auto target##_read = (expr);                                                  \
  if (!target##_read) return std::unexpected(std::move(target##_read).error()); \
  auto target = std::move(*target##_read)

// The numbers passed to the readers are positions in the variant's table row. A tag without a
// branch falls through to the end and becomes a CommandAction, so a new variant needs a branch as
// well as a row.
std::expected<Action, std::string> build_action(const ActionFields& fields) {
  const std::string_view tag = fields.form->tag;
  if (tag == "notify") {
    ZOLT_FIELD(message, field_text(fields, 0));
    ZOLT_FIELD(level, field_optional_text(fields, 1));
    return NotifyAction{std::move(message), std::move(level)};
  }
  if (tag == "openPane") {
    ZOLT_FIELD(pane, field_text(fields, 0));
    return OpenPaneAction{std::move(pane)};
  }
  if (tag == "openUrl") {
    ZOLT_FIELD(url, field_text(fields, 0));
    return OpenUrlAction{std::move(url)};
  }
  if (tag == "runInTerminal") {
    ZOLT_FIELD(command, field_text(fields, 0));
    ZOLT_FIELD(cwd, field_optional_text(fields, 1));
    return RunInTerminalAction{std::move(command), std::move(cwd)};
  }
  if (tag == "callTool") {
    ZOLT_FIELD(server, field_text(fields, 0));
    ZOLT_FIELD(tool, field_text(fields, 1));
    std::optional<Json> arguments;
    // No JSON type is refused at this point; check_action later insists on an object. A null
    // leaves `arguments` unset.
    if (const PosJson* value = fields.values[2]; value && value->type != PosJson::Type::Null) {
      arguments = detail::to_plain_json(*value);
    }
    return CallToolAction{std::move(server), std::move(tool), std::move(arguments)};
  }
  ZOLT_FIELD(command, field_text(fields, 0));
  return CommandAction{std::move(command)};
}

#undef ZOLT_FIELD

bool is_url_space_or_control(char32_t c) {
  return base::is_control_character(c) || base::is_unicode_white_space(c);
}

Result<void> check_url(const std::string& url) {
  bool ok = (url.starts_with("http://") || url.starts_with("https://")) && url.size() <= 2000;
  if (ok) {
    // Walks code points rather than bytes, so that a space outside ASCII is seen as one character.
    // Text over the limit is not scanned.
    for (const auto& point : base::code_points(url)) {
      if (is_url_space_or_control(point.value)) ok = false;
    }
  }
  if (ok) return {};
  return std::unexpected(AppError::invalid_input("openUrl needs an http or https URL, not " + quote_text(url)));
}

}  // namespace

// Other JSON types, a bare tag string among them, are refused. Both readers deliver the same
// shape, so the steps after them need not know which form was used.
std::expected<Action, std::string> decode_action(const PosJson& value) {
  std::expected<ActionFields, std::string> fields;
  if (value.type == PosJson::Type::Object)
    fields = fields_of_object(value);
  else if (value.type == PosJson::Type::Array)
    fields = fields_of_array(value);
  else
    return std::unexpected(type_refusal(value, "an action object or array"));
  if (!fields) return std::unexpected(std::move(fields).error());
  // Required fields must be present before any value is read, whatever their order in the file.
  for (std::size_t i = 0; i < fields->values.size(); ++i) {
    // For {"type": "callTool", "server": 5} this reports the missing `tool`, not the wrong type of
    // `server`. The array form cannot fail here, because its length check has made sure that each
    // value is there.
    if (!fields->values[i] && !is_optional_field(fields->form->fields[i])) {
      return std::unexpected(at_position(fmt::format("missing field `{}`", fields->form->fields[i]), fields->pos));
    }
  }
  return build_action(*fields);
}

// `pane_ids` and `commands` must be complete before the call, or an action naming something
// declared further down is refused. Each `if` returns for its own type, which is what makes the
// final std::get valid.
Result<void> check_action(const Action& action, std::string_view command_prefix,
                          const std::unordered_set<std::string>& pane_ids,
                          const std::vector<CommandContribution>& commands) {
  if (const auto* notify = std::get_if<NotifyAction>(&action)) {
    TRY(check_one_line("a notify message", notify->message, 500));
    if (notify->level && *notify->level != "info" && *notify->level != "success" && *notify->level != "warning" &&
        *notify->level != "error") {
      return std::unexpected(AppError::invalid_input("notify level is info, success, warning or error"));
    }
    return {};
  }
  if (const auto* open_pane = std::get_if<OpenPaneAction>(&action)) {
    if (pane_ids.contains(open_pane->pane)) return {};
    return std::unexpected(AppError::invalid_input(
        fmt::format("openPane names {}, which the plugin does not contribute", quote_text(open_pane->pane))));
  }
  if (const auto* open_url = std::get_if<OpenUrlAction>(&action)) return check_url(open_url->url);
  if (const auto* run = std::get_if<RunInTerminalAction>(&action)) {
    TRY(check_one_line("a terminal command", run->command, 2000));
    if (run->cwd && *run->cwd != "workspace" && *run->cwd != "plugin") {
      return std::unexpected(AppError::invalid_input("runInTerminal cwd is \"workspace\" or \"plugin\""));
    }
    return {};
  }
  if (const auto* call = std::get_if<CallToolAction>(&action)) {
    TRY(check_one_line("callTool server", call->server, 64));
    TRY(check_one_line("callTool tool", call->tool, 128));
    if (call->arguments && !call->arguments->is_object()) {
      return std::unexpected(AppError::invalid_input("callTool arguments are a JSON object"));
    }
    return {};
  }
  const auto& command = std::get<CommandAction>(action);
  TRY(check_one_line("a command id", command.command, 200));
  // A command outside the plugin's own prefix passes without a lookup; one under it must be
  // declared. With the prefix "acme.hello.", "acme.hello.run" is searched for in `commands`, while
  // "other.run" is accepted at once.
  if (!command.command.starts_with(command_prefix)) return {};
  for (const auto& declared : commands) {
    if (declared.id == command.command) return {};
  }
  return std::unexpected(AppError::invalid_input(command.command + " is not one of the plugin's commands"));
}

// Writes the object form, whichever form was read. The nulls for absent optional fields decode to
// unset again. The last branch serves CommandAction; another type added to the variant would land
// there and compile only if it has a `command` member.
Json action_to_json(const Action& action) {
  return std::visit(
      [](const auto& variant) -> Json {
        using T = std::decay_t<decltype(variant)>;
        if constexpr (std::is_same_v<T, NotifyAction>) {
          return Json{{"type", "notify"}, {"message", variant.message}, {"level", optional_json(variant.level)}};
        } else if constexpr (std::is_same_v<T, OpenPaneAction>) {
          return Json{{"type", "openPane"}, {"pane", variant.pane}};
        } else if constexpr (std::is_same_v<T, OpenUrlAction>) {
          return Json{{"type", "openUrl"}, {"url", variant.url}};
        } else if constexpr (std::is_same_v<T, RunInTerminalAction>) {
          return Json{{"type", "runInTerminal"}, {"command", variant.command}, {"cwd", optional_json(variant.cwd)}};
        } else if constexpr (std::is_same_v<T, CallToolAction>) {
          return Json{{"type", "callTool"},
                      {"server", variant.server},
                      {"tool", variant.tool},
                      {"arguments", variant.arguments ? *variant.arguments : Json()}};
        } else {
          return Json{{"type", "command"}, {"command", variant.command}};
        }
      },
      action);
}

}  // namespace zolt::plugins
