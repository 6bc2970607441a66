/*
 * Turns DevTools answers about page elements into the handles, labels, corners and parameters that
 * element actions need. Only resolve_element and describe_element talk to the page, both through
 * page_command; the other functions work purely on values already in hand. The JSON readers check
 * the kind of each level before going deeper, so an answer of an unexpected shape leads to a
 * fallback, an empty result or an error sentence. Handles from resolve_element belong to
 * kAgentObjectGroup and are not released here: release_elements does that once the action is over.
 */
#include "agent_browser/page_elements.h"

#include <cmath>

#include "agent_browser/page_commands.h"
#include "base/code_points.h"
#include "base/json_member.h"

namespace zolt::agent_browser {

namespace {

constexpr std::size_t kLabelCharacters = 80;

// White space runs to one blank, ends trimmed (no length cut).
std::string squeeze_white_space(std::string_view text) {
  // A blank is only remembered here and written when the next visible character arrives, which
  // drops trailing white space; the check for an empty result drops the leading part. "  Save \n
  // all " becomes "Save all".
  std::string out;
  bool blank = false;
  for (const auto& point : base::code_points(text)) {
    if (base::is_unicode_white_space(point.value)) {
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += point.bytes;
  }
  return out;
}

std::string first_label_characters(std::string_view text, std::size_t count) {
  std::string out;
  std::size_t taken = 0;
  for (const auto& point : base::code_points(text)) {
    // Counts code points, not bytes, so a character of several bytes is kept or dropped whole.
    // Nothing marks the cut.
    if (taken++ == count) break;
    out += point.bytes;
  }
  return out;
}

std::string ascii_lower_name(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool has_integer_id(const Json& node, std::uint64_t number) {
  const Json* id = json_member(node, "backendDOMNodeId");
  if (!id || !id->is_number_integer()) return false;
  // Signed and unsigned integers are compared separately. A negative id must be ruled out before
  // the cast, since -1 would otherwise turn into the largest unsigned value and could match.
  if (id->is_number_unsigned()) return id->get<std::uint64_t>() == number;
  const auto value = id->get<std::int64_t>();
  return value >= 0 && static_cast<std::uint64_t>(value) == number;
}

// JSON has no notation for NaN or infinity, so such values are made an explicit null.
Json finite_or_null(double value) {
  return std::isfinite(value) ? Json(value) : Json(nullptr);
}

}  // namespace

Result<std::string> resolve_element(const std::string& pane, std::uint64_t number) {
  // A failed command returns from here with its own error; the checks below deal with a successful
  // answer that carries no object id.
  const Json answer = TRY(page_command(
      pane, "DOM.resolveNode", Json{{"backendNodeId", number}, {"objectGroup", std::string(kAgentObjectGroup)}}));
  const Json* object = answer.is_object() ? json_member(answer, "object") : nullptr;
  const Json* id = object && object->is_object() ? json_member(*object, "objectId") : nullptr;
  if (!id || !id->is_string()) return std::unexpected(page_error("The element is gone from the page."));
  return id->get<std::string>();
}

std::optional<std::string> node_name_of(const Json& answer) {
  const Json* node = answer.is_object() ? json_member(answer, "node") : nullptr;
  const Json* name = node && node->is_object() ? json_member(*node, "nodeName") : nullptr;
  if (!name || !name->is_string()) return std::nullopt;
  return name->get<std::string>();
}

std::string describe_from_partial_tree(const std::optional<Json>& answer, std::uint64_t number,
                                       std::string_view node_name) {
  const Json* nodes = answer && answer->is_object() ? json_member(*answer, "nodes") : nullptr;
  if (nodes && nodes->is_array()) {
    for (const Json& node : *nodes) {
      // The tree may hold nodes other than the one asked for, so only the one with this id counts.
      // An ignored match is passed over, which can lead to the fallback below.
      if (!node.is_object() || !has_integer_id(node, number)) continue;
      const Json* ignored = json_member(node, "ignored");
      if (ignored && ignored->is_boolean() && ignored->get<bool>()) continue;
      std::string role = "element";
      const Json* role_object = json_member(node, "role");
      const Json* role_value = role_object && role_object->is_object() ? json_member(*role_object, "value") : nullptr;
      if (role_value && role_value->is_string()) {
        role = role_value->get<std::string>();
        if (role == "StaticText") role = "text";
      }
      std::string name;
      const Json* name_object = json_member(node, "name");
      const Json* name_value = name_object && name_object->is_object() ? json_member(*name_object, "value") : nullptr;
      // Squeezed before the cut, so runs of white space do not use up the 80 characters. A name of
      // white space alone becomes empty and the label shows the number instead, such as "button
      // e42".
      if (name_value && name_value->is_string()) name = squeeze_white_space(name_value->get<std::string>());
      if (!name.empty()) return role + " \"" + first_label_characters(name, kLabelCharacters) + "\"";
      return role + " e" + std::to_string(number);
    }
  }
  // "#text" gives "text e42" and "BUTTON" gives "button e42".
  std::string fallback = node_name.starts_with('#') ? std::string("text") : ascii_lower_name(node_name);
  return fallback + " e" + std::to_string(number);
}

std::string describe_element(const std::string& pane, std::uint64_t number, std::string_view node_name) {
  auto answer =
      page_command(pane, "Accessibility.getPartialAXTree", Json{{"backendNodeId", number}, {"fetchRelatives", false}});
  // The command's error is dropped on purpose: a label is still needed for the sentence, and the
  // node name supplies one.
  return describe_from_partial_tree(answer ? std::optional<Json>(std::move(*answer)) : std::nullopt, number, node_name);
}

std::optional<Quad> quad_points(const Json& value) {
  if (!value.is_array()) return std::nullopt;
  Quad quad{};
  std::size_t count = 0;
  for (const Json& item : value) {
    if (!item.is_number()) continue;
    // A ninth number rejects the list and keeps the write below inside the array. Fewer than eight
    // are rejected after the loop.
    if (count == quad.size()) return std::nullopt;
    quad[count++] = item.get<double>();
  }
  if (count != quad.size()) return std::nullopt;
  return quad;
}

double quad_area(const Quad& q) {
  // The corners must follow one another around the box. For (0,0), (10,0), (10,5), (0,5) the four
  // terms are 0, 50, 50 and 0, so the area is 100 / 2 = 50. Going round the other way only flips
  // the sign, which fabs removes.
  const double twice = (q[0] * q[3] - q[2] * q[1]) + (q[2] * q[5] - q[4] * q[3]) + (q[4] * q[7] - q[6] * q[5]) +
                       (q[6] * q[1] - q[0] * q[7]);
  return std::fabs(twice) / 2;
}

Json mouse_event_params(std::string_view type, std::string_view button, int buttons, double x, double y) {
  // A move carries a click count of 0, while any other type, such as a press or release, counts as
  // a single click.
  return Json{{"type", std::string(type)},     {"x", finite_or_null(x)}, {"y", finite_or_null(y)},
              {"button", std::string(button)}, {"buttons", buttons},     {"clickCount", type == "mouseMoved" ? 0 : 1},
              {"pointerType", "mouse"}};
}

Json highlight_color(double alpha) {
  return Json{{"r", 47}, {"g", 128}, {"b", 237}, {"a", finite_or_null(alpha)}};
}

std::vector<std::string> quote_strings(const Json& items) {
  std::vector<std::string> out;
  // Anything but an array yields an empty list, so callers need no check of their own.
  if (!items.is_array()) return out;
  for (const Json& item : items) {
    if (item.is_string()) out.push_back("\"" + item.get<std::string>() + "\"");
  }
  return out;
}

}  // namespace zolt::agent_browser
