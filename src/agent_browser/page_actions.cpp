/*
 * Carries out clicks and typing on page elements through DevTools protocol commands. A ref is
 * first turned into an ElementInfo, whose number addresses the element in later commands and whose
 * label names it in errors. Clicking needs element_point, which scrolls, picks a visible point and
 * checks that nothing else lies over it, and then click_at with that point. Typing focuses the
 * field, selects its contents and inserts text over them. Errors are worded for the agent, often
 * with what to do next.
 */
#include "agent_browser/page_actions.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <thread>
#include <vector>

#include "agent_browser/page_commands.h"
#include "agent_browser/page_elements.h"
#include "agent_browser/page_keys.h"
#include "base/json_member.h"

namespace zolt::agent_browser {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view kAskTheUser = "ask the user to type it in the Browser pane themselves.";

// True when the hit element is the element, inside it, around it, or inside a label that belongs to it.
constexpr std::string_view kCoveringTest = R"JS(function (h) {
  if (!h) return false;
  if (h === this || this.contains(h) || h.contains(this)) return true;
  var el = h.nodeType === 1 ? h : h.parentElement;
  var label = el && el.closest ? el.closest('label') : null;
  return !!label && (label.control === this || label.contains(this));
})JS";

// Selects the field's contents so that typed text replaces them; says why a field cannot take text.
constexpr std::string_view kFieldCheck = R"JS(function () {
  var tag = this.tagName;
  var field = tag === 'INPUT' || tag === 'TEXTAREA';
  if (!field && !this.isContentEditable) return 'not a field';
  if (this.disabled) return 'disabled';
  if (this.readOnly) return 'read-only';
  if (field && typeof this.select === 'function') {
    try { this.select(); return 'ok'; } catch (e) { /* selected below instead */ }
  }
  var doc = this.ownerDocument;
  var range = doc.createRange();
  range.selectNodeContents(this);
  var selection = doc.getSelection();
  selection.removeAllRanges();
  selection.addRange(range);
  return 'ok';
})JS";

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Changes only ASCII letters, so the result does not depend on the locale and bytes of UTF-8
    // characters pass through.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::vector<std::string> lower_tokens(std::string_view text) {
  std::vector<std::string> tokens;
  std::istringstream words{ascii_lower(text)};
  for (std::string word; words >> word;) tokens.push_back(word);
  return tokens;
}

std::string attribute_text(const Json& item) { return item.is_string() ? item.get<std::string>() : std::string(); }

std::optional<double> number_of(const Json& object, const char* key) {
  // A missing key, a value that is not a number and a parent that is not an object all give
  // nothing, so callers need one check.
  const Json* value = object.is_object() ? json_member(object, key) : nullptr;
  if (!value || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

// Rounded down to a whole number, kept inside the signed 64-bit range; NaN is 0.
std::int64_t whole(double value) {
  if (std::isnan(value)) return 0;
  const double floor = std::floor(value);
  if (floor <= static_cast<double>(std::numeric_limits<std::int64_t>::min())) {
    return std::numeric_limits<std::int64_t>::min();
  }
  // The largest 64-bit integer becomes 2^63 as a double, one more than fits, so the test must
  // include equality; casting that value would be undefined. In the normal range 12.9 gives 12 and
  // -0.5 gives -1.
  if (floor >= static_cast<double>(std::numeric_limits<std::int64_t>::max())) {
    return std::numeric_limits<std::int64_t>::max();
  }
  return static_cast<std::int64_t>(floor);
}

}  // namespace

Result<ElementInfo> describe_ref(const std::string& pane, std::string_view reference) {
  const std::uint64_t number = TRY(parse_ref(reference));
  const std::string stale =
      "No element " + std::string(reference) + " is on the page now (it changed): take a new snapshot.";
  auto answer = page_command(pane, "DOM.describeNode", Json{{"backendNodeId", number}});
  // Any failure of the command is reported as a stale ref, because a new snapshot is the way for
  // the agent to get a valid one.
  if (!answer) return std::unexpected(page_error(stale));
  const auto tag = node_name_of(*answer);
  if (!tag) return std::unexpected(page_error(stale));
  ElementInfo element;
  element.number = number;
  element.tag_name = *tag;
  const Json* attributes = json_member((*answer)["node"], "attributes");
  if (attributes && attributes->is_array()) {
    // The protocol lists attributes flat, as name, value, name, value: ["type", "text", "id", "a"]
    // gives two entries. The bound i + 1 skips a last name without a value.
    for (std::size_t i = 0; i + 1 < attributes->size(); i += 2) {
      // Names are lowered so that refuse_secret_field can look them up directly; values keep their
      // case and are lowered where they are compared.
      element.attributes[ascii_lower(attribute_text((*attributes)[i]))] = attribute_text((*attributes)[i + 1]);
    }
  }
  element.label = describe_element(pane, number, element.tag_name);
  return element;
}

// Gives the refusal text, or nothing when typing may go ahead. type_into does not call this, so
// the check has to come before it.
std::optional<std::string> refuse_secret_field(const ElementInfo& element) {
  const auto attribute = [&](const char* name) {
    const auto found = element.attributes.find(name);
    return found == element.attributes.end() ? std::string() : found->second;
  };
  if (ascii_lower(element.tag_name) == "input" && ascii_lower(attribute("type")) == "password") {
    return element.label + " is a password field. Agents do not type passwords in ZOLTMIRVA: " + std::string(kAskTheUser);
  }
  // The attribute may hold several words in any case, so whole words are compared: "section-a
  // CC-Number" is refused for its second word, while "cc-name" matches nothing here.
  const auto tokens = lower_tokens(attribute("autocomplete"));
  const auto has = [&](std::initializer_list<std::string_view> wanted) {
    return std::any_of(tokens.begin(), tokens.end(), [&](const std::string& token) {
      return std::find(wanted.begin(), wanted.end(), token) != wanted.end();
    });
  };
  if (has({"new-password", "current-password"})) {
    return element.label + " asks for a password. Agents do not type passwords in ZOLTMIRVA: " + std::string(kAskTheUser);
  }
  if (has({"cc-number", "cc-csc", "cc-exp", "cc-exp-month", "cc-exp-year"})) {
    return element.label + " asks for payment details. Agents do not type those in ZOLTMIRVA: " +
           std::string(kAskTheUser);
  }
  if (has({"one-time-code"})) {
    return element.label + " asks for a one-time code. Agents do not type those in ZOLTMIRVA: " +
           std::string(kAskTheUser);
  }
  return std::nullopt;
}

Result<Json> call_on_element(const std::string& pane, std::uint64_t number, std::string_view function_declaration,
                             const Json& arguments) {
  // The page's functions run on an object handle, not on a node number, so the element is resolved
  // anew for each call and becomes "this" in the function.
  const std::string handle = TRY(resolve_element(pane, number));
  const Json answer = TRY(page_command(pane, "Runtime.callFunctionOn",
                                       Json{{"objectId", handle},
                                            {"functionDeclaration", std::string(function_declaration)},
                                            {"arguments", arguments.is_array() ? arguments : Json::array()},
                                            {"returnByValue", true},
                                            {"awaitPromise", false}}));
  if (!answer.is_object()) return Json(nullptr);
  // A function that throws still gives a successful command, with the exception inside the answer;
  // without this test a failed script would look like a null result.
  if (const Json* details = json_member(answer, "exceptionDetails")) {
    std::string message = "an exception";
    const Json* exception = details->is_object() ? json_member(*details, "exception") : nullptr;
    const Json* description = exception && exception->is_object() ? json_member(*exception, "description") : nullptr;
    const Json* text = details->is_object() ? json_member(*details, "text") : nullptr;
    // The exception's own description is preferred; the general text is only the fallback.
    if (description && description->is_string()) {
      message = description->get<std::string>();
    } else if (text && text->is_string()) {
      message = text->get<std::string>();
    }
    return std::unexpected(page_error("The page refused it: " + message));
  }
  const Json* result = json_member(answer, "result");
  const Json* value = result && result->is_object() ? json_member(*result, "value") : nullptr;
  // A function that returns nothing leaves no value, which becomes null here, so callers must
  // check the type they expect.
  return value ? *value : Json(nullptr);
}

// Gives a point in viewport coordinates, NoBox when the element has no area to click, or an error
// when it is out of view or covered.
Result<ClickPoint> element_point(const std::string& pane, const ElementInfo& element) {
  (void)page_command(pane, "DOM.scrollIntoViewIfNeeded", Json{{"backendNodeId", element.number}});
  // An element can have several quads, such as a link broken over two lines. The largest is used,
  // and the later one when areas are equal.
  std::optional<Quad> best;
  double best_area = 0;
  if (auto answer = page_command(pane, "DOM.getContentQuads", Json{{"backendNodeId", element.number}})) {
    const Json* quads = answer->is_object() ? json_member(*answer, "quads") : nullptr;
    if (quads && quads->is_array()) {
      for (const Json& item : *quads) {
        const auto quad = quad_points(item);
        if (!quad) continue;
        const double area = quad_area(*quad);
        if (!best || area >= best_area) {
          best = quad;
          best_area = area;
        }
      }
    }
  }
  // Less than one square pixel is an answer and not an error, so the caller can choose another
  // way; type_into goes on without a click.
  if (!best || best_area < 1) return ClickPoint{NoBox{}};
  const Json metrics = TRY(page_command(pane, "Page.getLayoutMetrics", Json::object()));
  const Json* viewport = metrics.is_object() ? json_member(metrics, "cssLayoutViewport") : nullptr;
  const Json none = Json::object();
  const Json& view = viewport ? *viewport : none;
  const auto width = number_of(view, "clientWidth");
  const auto height = number_of(view, "clientHeight");
  const double page_x = number_of(view, "pageX").value_or(0);
  const double page_y = number_of(view, "pageY").value_or(0);
  const Quad& q = *best;
  // The four corners may be rotated or skewed, so the quad is reduced to its bounding box before
  // clipping.
  double left = std::min({q[0], q[2], q[4], q[6]});
  double top = std::min({q[1], q[3], q[5], q[7]});
  double right = std::max({q[0], q[2], q[4], q[6]});
  double bottom = std::max({q[1], q[3], q[5], q[7]});
  // Clipping to the viewport keeps the point on the visible part: a box from 700 to 900 in a view
  // 800 wide ends at 800, and its centre is 750. Without a reported size only the left and top
  // edges are clipped.
  left = std::max(left, 0.0);
  top = std::max(top, 0.0);
  if (width) right = std::min(right, *width);
  if (height) bottom = std::min(bottom, *height);
  if (right - left < 1 || bottom - top < 1) {
    return std::unexpected(page_error(element.label + " could not be brought into view."));
  }
  const ViewPoint centre{(left + right) / 2, (top + bottom) / 2};
  // The hit test gets the scroll offset added: a centre at y 300 on a page scrolled by 1200 is
  // looked up at 1500. The returned point stays without the offset, as mouse events need it.
  auto hit = page_command(pane, "DOM.getNodeForLocation",
                          Json{{"x", whole(centre.x + page_x)},
                               {"y", whole(centre.y + page_y)},
                               {"includeUserAgentShadowDOM", true},
                               {"ignorePointerEventsNone", false}});
  // The hit test can only veto: if it fails or names no node, the centre is used as it is.
  if (!hit) return ClickPoint{centre};
  const Json* hit_id = hit->is_object() ? json_member(*hit, "backendNodeId") : nullptr;
  if (!hit_id || !hit_id->is_number_integer()) return ClickPoint{centre};
  // The JSON number may be stored signed or unsigned, so it is read by its own type before
  // comparing.
  if (hit_id->is_number_unsigned() ? hit_id->get<std::uint64_t>() == element.number
                                   : hit_id->get<std::int64_t>() == static_cast<std::int64_t>(element.number)) {
    return ClickPoint{centre};
  }
  const auto coverer = hit_id->get<std::uint64_t>();
  const std::string coverer_handle = TRY(resolve_element(pane, coverer));
  // The topmost node is often a child of the element, such as the text in a button, or its label.
  // The script runs on the element with that node as argument and accepts those cases; any answer
  // but true counts as covered.
  const Json inside = TRY(call_on_element(pane, element.number, kCoveringTest,
                                          Json::array({Json{{"objectId", coverer_handle}}})));
  if (inside.is_boolean() && inside.get<bool>()) return ClickPoint{centre};
  std::string coverer_tag;
  // This lookup only improves the error text, so its failure leaves an empty tag and the refusal
  // still stands.
  if (auto described = page_command(pane, "DOM.describeNode", Json{{"backendNodeId", coverer}})) {
    coverer_tag = node_name_of(*described).value_or("");
  }
  const std::string coverer_label = describe_element(pane, coverer, coverer_tag);
  return std::unexpected(page_error(element.label + " is covered by " + coverer_label +
                                    " where it shows: close or move what covers it first (a dialog, a banner, a "
                                    "menu)."));
}

Result<void> click_at(const std::string& pane, bool click, double x, double y) {
  // The pointer is moved first so that the page sees it arrive before the press. With click false
  // the move is all that happens, which is a hover.
  TRY(page_command(pane, "Input.dispatchMouseEvent", mouse_event_params("mouseMoved", "none", 0, x, y)));
  if (!click) return {};
  TRY(page_command(pane, "Input.dispatchMouseEvent", mouse_event_params("mousePressed", "left", 1, x, y)));
  TRY(page_command(pane, "Input.dispatchMouseEvent", mouse_event_params("mouseReleased", "left", 0, x, y)));
  return {};
}

void highlight_element(const std::string& pane, std::uint64_t number) {
  (void)page_command(pane, "Overlay.highlightNode",
                     Json{{"backendNodeId", number},
                          {"highlightConfig",
                           {{"showInfo", false},
                            {"contentColor", highlight_color(0.22)},
                            {"paddingColor", highlight_color(0.12)},
                            {"borderColor", highlight_color(0.9)}}}});
}

void hide_highlight(const std::string& pane) { (void)page_command(pane, "Overlay.hideHighlight", Json::object()); }

Result<void> type_into(const std::string& pane, const ElementInfo& element, std::string_view text,
                       bool press_enter) {
  highlight_element(pane, element.number);
  // Some elements refuse focus by command, so a click is tried instead. If the element is covered
  // or out of view, that error ends the typing.
  if (!page_command(pane, "DOM.focus", Json{{"backendNodeId", element.number}})) {
    const ClickPoint point = TRY(element_point(pane, element));
    if (const auto* at = std::get_if<ViewPoint>(&point)) TRY(click_at(pane, true, at->x, at->y));
  }
  // Runs after focusing because it also selects the field's contents, which a later click would
  // undo. The answer is "ok" or the reason.
  const Json answer = TRY(call_on_element(pane, element.number, kFieldCheck));
  if (!answer.is_string()) return std::unexpected(page_error(element.label + " could not take text."));
  const auto said = answer.get<std::string>();
  if (said == "not a field") {
    return std::unexpected(page_error(element.label + " is not a field to type into: use the field's own ref."));
  }
  // The remaining answers, "disabled" and "read-only", fit straight into the sentence.
  if (said != "ok") return std::unexpected(page_error(element.label + " is " + said + "."));
  if (!text.empty()) {
    // The text goes in over the selection, so it replaces what the field held instead of adding to
    // it.
    TRY(page_command(pane, "Input.insertText", Json{{"text", std::string(text)}}));
  } else {
    // With empty text there is nothing to insert, so Backspace deletes the selected contents and
    // the field ends up cleared.
    TRY(press_key(pane, "Backspace"));
  }
  if (press_enter) TRY(press_key(pane, "Enter"));
  // Blocks the calling thread for 200 ms, which gives the page's handlers time to react before the
  // caller looks at the result.
  std::this_thread::sleep_for(200ms);
  return {};
}

}  // namespace zolt::agent_browser
