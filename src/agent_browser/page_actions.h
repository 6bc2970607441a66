// Element actions for agents: look a reference up, refuse secret fields, run a function on the element,
// find where a real click lands (refusing when something covers the element), click, highlight, type.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>

#include "base/json.h"
#include "base/result.h"

namespace zolt::agent_browser {

struct ElementInfo {
  std::uint64_t number = 0;
  // nodeName as the page gives it ("INPUT" for HTML elements).
  std::string tag_name;
  // The element in words, for every sentence that names it.
  std::string label;
  // Attribute names lower-cased.
  std::map<std::string, std::string> attributes;
};

// A point in viewport CSS pixels.
struct ViewPoint {
  double x = 0;
  double y = 0;
};
// The element has nothing on screen to click.
struct NoBox {};
using ClickPoint = std::variant<ViewPoint, NoBox>;

// Parses the reference and describes the element; a stale reference answers "No element REF is on the
// page now (it changed): take a new snapshot." with the reference as the agent wrote it.
Result<ElementInfo> describe_ref(const std::string& pane, std::string_view reference);

// The refusal for password, payment and one-time-code fields, or nothing when the field may be typed.
std::optional<std::string> refuse_secret_field(const ElementInfo& element);

// Runs `function_declaration` with the element as `this` and answers its return value (null when it
// returned nothing); a throw answers "The page refused it: MESSAGE".
Result<Json> call_on_element(const std::string& pane, std::uint64_t number, std::string_view function_declaration,
                             const Json& arguments = Json::array());

// Scrolls the element into view and answers the centre of its visible box, NoBox, or a refusal when
// another element covers that point.
Result<ClickPoint> element_point(const std::string& pane, const ElementInfo& element);

// Mouse moved (and, with `click`, pressed and released with the left button) at the point.
Result<void> click_at(const std::string& pane, bool click, double x, double y);

// Best effort: the blue box over the element, and its removal.
void highlight_element(const std::string& pane, std::uint64_t number);
void hide_highlight(const std::string& pane);

// Focuses the field (clicking it when it refuses the focus), selects its contents and types `text` over
// them (Backspace when empty), then Enter when asked.
Result<void> type_into(const std::string& pane, const ElementInfo& element, std::string_view text, bool press_enter);

}  // namespace zolt::agent_browser
