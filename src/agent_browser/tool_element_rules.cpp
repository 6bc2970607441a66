/*
 * Works out what the element and input tools ask for and say, from JSON alone and without sending
 * a command. For a choice, the wanted texts are filtered first, and the script's result later
 * becomes either a sentence or an error. For a scroll, the arguments become a clamped plan, the
 * plan and the viewport's size become a wheel event, and the measured position becomes the closing
 * sentence. Missing or mistyped members mostly fall back to defaults, so partial answers still
 * give a result.
 */
#include "agent_browser/tool_element_rules.h"

#include <fmt/format.h>

#include <algorithm>

#include "agent_browser/page_elements.h"
#include "agent_browser/tool_arguments.h"
#include "base/json_member.h"

namespace zolt::agent_browser {
namespace {

// Already halved, as it is used directly as the x position, while the default height is a full
// height that is halved where y is set.
constexpr double kDefaultHalfWidth = 400;
constexpr double kDefaultHeight = 600;
constexpr double kScreenShare = 0.85;

std::string joined_quoted(const Json& items) {
  std::string out;
  for (const auto& quoted : quote_strings(items)) {
    if (!out.empty()) out += ", ";
    out += quoted;
  }
  return out;
}

std::optional<double> number_member(const Json& object, const char* key) {
  const Json* value = json_member(object, key);
  if (!value || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

std::int64_t whole_or_zero(const Json& items, std::size_t index) {
  // Only integers count: a number the JSON library holds as a float, such as 120.5, reads as 0.
  if (!items.is_array() || index >= items.size() || !items[index].is_number_integer()) return 0;
  return items[index].get<std::int64_t>();
}

}  // namespace

std::string typed_sentence(const std::string& label, bool typed_something, bool submit) {
  return (typed_something ? "Typed into " : "Cleared ") + label + (submit ? " and pressed Enter." : ".");
}

std::optional<Json> wanted_values(const Json& arguments) {
  const Json* values = json_member(arguments, "values");
  if (!values || !values->is_array()) return std::nullopt;
  Json wanted = Json::array();
  for (const Json& item : *values) {
    if (item.is_string()) wanted.push_back(item);
  }
  // An empty list and one like [1, true] end the same way, so the caller can refuse before it
  // touches the page.
  if (wanted.empty()) return std::nullopt;
  return wanted;
}

std::expected<std::string, std::string> choosing_sentence(const std::string& label, const Json& result) {
  const Json* ok = json_member(result, "ok");
  // Only a real true counts as success; a result without `ok` takes the error path below.
  if (ok && ok->is_boolean() && ok->get<bool>()) {
    const Json* chosen = json_member(result, "chosen");
    return "Chose " + joined_quoted(chosen ? *chosen : Json::array()) + " in " + label + ".";
  }
  const Json* options = json_member(result, "options");
  return std::unexpected("None of those is an option of " + label +
                         ". Its options: " + joined_quoted(options ? *options : Json::array()) + ".");
}

ScrollPlan scroll_plan(const Json& arguments) {
  ScrollPlan plan;
  // A missing or non-text direction compares unequal to "up", so it scrolls down.
  plan.up = text_argument(arguments, "direction") == "up";
  // No number means 1 screen, 0 becomes 0.1 and 25 becomes 10.
  plan.screens = std::clamp(number_argument(arguments, "screens").value_or(1.0), 0.1, 10.0);
  return plan;
}

Json wheel_params(const ScrollPlan& plan, const Json& layout_metrics) {
  const Json* viewport = json_member(layout_metrics, "cssLayoutViewport");
  static const Json kNone = Json::object();
  const Json& view = viewport ? *viewport : kNone;
  const auto width = number_member(view, "clientWidth");
  const double height = number_member(view, "clientHeight").value_or(kDefaultHeight);
  // One screen of a 600 px viewport moves 510 px, so 90 px of the earlier view remain as overlap.
  const double distance = plan.screens * height * kScreenShare;
  // Keys in byte order, as generic maps are written.
  Json params = Json::object();
  params["deltaX"] = 0;
  params["deltaY"] = plan.up ? -distance : distance;
  params["pointerType"] = "mouse";
  params["type"] = "mouseWheel";
  params["x"] = width ? *width / 2 : kDefaultHalfWidth;
  params["y"] = height / 2;
  return params;
}

std::string position_sentence(const Json& evaluate_answer) {
  const Json* result = json_member(evaluate_answer, "result");
  const Json* value = result ? json_member(*result, "value") : nullptr;
  static const Json kNone = Json::array();
  const Json& items = value ? *value : kNone;
  const std::int64_t top = whole_or_zero(items, 0);
  const std::int64_t view = whole_or_zero(items, 1);
  const std::int64_t page = whole_or_zero(items, 2);
  // For [500, 800, 3000] this says 500 to 1300 px of 3000 px.
  return fmt::format(" The pane shows {} to {} px of the page's {} px.", top, top + view, page);
}

}  // namespace zolt::agent_browser
