// The tools that act on an element or the keyboard: browser_click, browser_hover, browser_type,
// browser_select, browser_press_key and browser_scroll.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "agent_browser/agent_browser_state.h"
#include "agent_browser/page_actions.h"
#include "agent_browser/page_commands.h"
#include "agent_browser/page_elements.h"
#include "agent_browser/page_keys.h"
#include "agent_browser/reading_answer.h"
#include "agent_browser/tool_arguments.h"
#include "agent_browser/tool_cases.h"
#include "agent_browser/tool_runner.h"
#include "agent_browser/tool_element_rules.h"
#include "base/join.h"
#include "base/json_member.h"
#include "core/app_state.h"

namespace zolt::agent_browser {
namespace {

using std::chrono::milliseconds;

// How long the highlight stays visible before the mouse click is sent.
constexpr auto kHighlightBeforeClick = milliseconds(250);
constexpr auto kAfterClick = milliseconds(200);
constexpr auto kAfterHover = milliseconds(400);
constexpr auto kAfterChoosing = milliseconds(250);
// Time for the scroll to take effect before tool_scroll measures the position.
constexpr auto kAfterScroll = milliseconds(350);

// Selects or toggles the option in its list, as a user's choice would, and names it.
constexpr std::string_view kOptionScript = R"(function () {
  const list = this.closest('select');
  if (!list) return null;
  if (list.multiple) this.selected = !this.selected; else this.selected = true;
  list.dispatchEvent(new Event('input', { bubbles: true }));
  list.dispatchEvent(new Event('change', { bubbles: true }));
  return this.label || this.text;
})";

// Chooses the options whose value, label or text is among the wanted texts (trimmed, any case).
constexpr std::string_view kChoosingScript = R"(function (wanted) {
  if (!(this instanceof HTMLSelectElement)) return { ok: false, why: 'not a list' };
  const norm = (t) => String(t).trim().toLowerCase();
  const want = (Array.isArray(wanted) ? wanted : []).map(norm);
  const name = (o) => o.label || o.text;
  const options = Array.from(this.options);
  const fits = options.filter((o) => want.includes(norm(o.value)) || want.includes(norm(o.label)) || want.includes(norm(o.text)));
  if (!fits.length) return { ok: false, options: options.map(name) };
  if (this.multiple) {
    for (const o of options) o.selected = fits.includes(o);
  } else {
    fits[0].selected = true;
  }
  this.dispatchEvent(new Event('input', { bubbles: true }));
  this.dispatchEvent(new Event('change', { bubbles: true }));
  return { ok: true, chosen: (this.multiple ? fits : [fits[0]]).map(name) };
})";

constexpr std::string_view kClickFallbackScript = "function () { this.click(); }";

// Null when the call carries no state or the state holds no log store.
const browser::PageLogStore* logs_of(const BrowserToolCall& call) {
  return call.state ? call.state->page_logs.get() : nullptr;
}

// An empty string counts as present, which lets tool_type clear a field; a value of another JSON
// type is reported as missing.
std::expected<std::string, std::string> required_text(const Json& arguments, const char* key) {
  auto text = text_argument(arguments, key);
  if (!text) return std::unexpected(missing_argument(key));
  return std::move(*text);
}

// Whatever the action answered, the highlight goes and the element handles are let go.
void end_element_action(const std::string& pane) {
  // Callers run this before they look at the action's result, so a failed action is tidied up too.
  hide_highlight(pane);
  release_elements(pane);
}

// The mark must come from before the action: its generation goes to the wait and its log sequence
// to the answer, so both refer to the state the action started from. The wait comes first, since
// the page is read for the answer afterwards, and any note it gives is added to the sentence.
ToolOutcome answer_after_action(const BrowserToolCall& call, const std::string& pane, std::string sentence,
                                const PageMark& mark) {
  if (auto note = wait_after_action(pane, mark.generation)) sentence += *note;
  return answer_with_page(call, pane, sentence, mark.log_sequence, kActionLines, kActionBytes);
}

// Chooses an option by script instead of by mouse position, and needs no box on screen. In a list
// that allows several choices the script flips the option and leaves the others as they are.
std::expected<std::string, std::string> click_option(const std::string& pane, const ElementInfo& element) {
  const Json chosen = TOOL_TRY(call_on_element(pane, element.number, kOptionScript));
  // The script returns null when the option has no surrounding select element, and that arrives
  // here as a non-string.
  if (!chosen.is_string()) return std::unexpected(element.label + " is not in a list to choose from.");
  return "Chose \"" + chosen.get<std::string>() + "\".";
}

// Clicks with the mouse where the element has a point in the view, and otherwise through the
// page's own click(). An early return from TOOL_TRY ends only this helper, so tool_click still
// gets to its clean-up.
std::expected<std::string, std::string> click_element(const BrowserToolCall& call, const std::string& pane,
                                                      const ElementInfo& element) {
  emit_agent_browser_action(call, pane, "Clicking " + element.label);
  const ClickPoint point = TOOL_TRY(element_point(pane, element));
  if (const auto* at = std::get_if<ViewPoint>(&point)) {
    highlight_element(pane, element.number);
    tool_pause(kHighlightBeforeClick);
    TOOL_TRY(click_at(pane, true, at->x, at->y));
    tool_pause(kAfterClick);
    // Removed here on success; end_element_action in tool_click asks for it again, which covers a
    // click that failed while the highlight was showing.
    hide_highlight(pane);
    return "Clicked " + element.label + ".";
  }
  // Without a box there are no coordinates to aim at, so the click is made on the element handle
  // itself.
  TOOL_TRY(call_on_element(pane, element.number, kClickFallbackScript));
  return "Clicked " + element.label + " (it has no box on screen, so through the page's own click).";
}

}  // namespace

ToolOutcome tool_click(BrowserToolCall& call, const Json& arguments) {
  const std::string pane = TOOL_TRY(require_pane(call.pane));
  enable_dom_overlay(pane);
  const std::string ref = TOOL_TRY(required_text(arguments, "ref"));
  const ElementInfo element = TOOL_TRY(describe_ref(pane, ref));
  // Taken before the click, so that messages the page logs because of it count as new.
  const PageMark mark = TOOL_TRY(page_log_mark(logs_of(call), pane));
  // The result is kept instead of unwrapped at once, because the clean-up below has to run for
  // errors as well.
  auto sentence = element.tag_name == "OPTION" ? click_option(pane, element) : click_element(call, pane, element);
  end_element_action(pane);
  if (!sentence) return std::unexpected(sentence.error());
  return answer_after_action(call, pane, std::move(*sentence), mark);
}

ToolOutcome tool_hover(BrowserToolCall& call, const Json& arguments) {
  const std::string pane = TOOL_TRY(require_pane(call.pane));
  enable_dom_overlay(pane);
  const std::string ref = TOOL_TRY(required_text(arguments, "ref"));
  const ElementInfo element = TOOL_TRY(describe_ref(pane, ref));
  const PageMark mark = TOOL_TRY(page_log_mark(logs_of(call), pane));
  emit_agent_browser_action(call, pane, "Pointing at " + element.label);
  // Also kept unwrapped, so the handles are released whether or not a point was found.
  auto point = element_point(pane, element);
  release_elements(pane);
  if (!point) return std::unexpected(point.error().text());
  const auto* at = std::get_if<ViewPoint>(&*point);
  // Unlike a click, pointing has no script to fall back on, so an element without a box is
  // refused.
  if (!at) return std::unexpected(element.label + " has no box on screen to point at.");
  // A move with no button held; from here on only the coordinates are needed, which is why the
  // handles could already go.
  TOOL_TRY(page_command(pane, "Input.dispatchMouseEvent", mouse_event_params("mouseMoved", "none", 0, at->x, at->y)));
  // Gives menus and hints that open on hover time to appear before the page is read.
  tool_pause(kAfterHover);
  return answer_with_page(call, pane, "Pointed at " + element.label + ".", mark.log_sequence, kActionLines,
                          kActionBytes);
}

ToolOutcome tool_type(BrowserToolCall& call, const Json& arguments) {
  const std::string pane = TOOL_TRY(require_pane(call.pane));
  const std::string text = TOOL_TRY(required_text(arguments, "text"));
  // Anything but a JSON true, including the text "true", means no Enter.
  const bool submit = flag_argument(arguments, "submit").value_or(false);
  enable_dom_overlay(pane);
  const std::string ref = TOOL_TRY(required_text(arguments, "ref"));
  const ElementInfo element = TOOL_TRY(describe_ref(pane, ref));
  // Both refusals come before the action is announced and before a key is sent, so a refused field
  // is left unchanged.
  if (auto refusal = refuse_secret_field(element)) return std::unexpected(std::move(*refusal));
  if (element.tag_name == "SELECT") {
    return std::unexpected(element.label + " is a list: choose in it with browser_select.");
  }
  const PageMark mark = TOOL_TRY(page_log_mark(logs_of(call), pane));
  emit_agent_browser_action(call, pane, "Typing into " + element.label);
  auto typed = type_into(pane, element, text, submit);
  end_element_action(pane);
  if (!typed) return std::unexpected(typed.error().text());
  // An empty text is a valid request that empties the field, and the sentence then says "Cleared".
  return answer_after_action(call, pane, typed_sentence(element.label, !text.empty(), submit), mark);
}

ToolOutcome tool_select(BrowserToolCall& call, const Json& arguments) {
  const std::string pane = TOOL_TRY(require_pane(call.pane));
  const auto wanted = wanted_values(arguments);
  // Checked before the element is looked up, so a call without usable values ends without acting
  // on the page.
  if (!wanted) return std::unexpected(std::string(kValuesMissing));
  enable_dom_overlay(pane);
  const std::string ref = TOOL_TRY(required_text(arguments, "ref"));
  const ElementInfo element = TOOL_TRY(describe_ref(pane, ref));
  // The choosing script works on select elements only, and this refusal tells the agent what to do
  // instead.
  if (element.tag_name != "SELECT") {
    return std::unexpected(element.label +
                           " is not a dropdown list (a select element): click it and its options instead.");
  }
  const PageMark mark = TOOL_TRY(page_log_mark(logs_of(call), pane));
  emit_agent_browser_action(call, pane, "Choosing in " + element.label);
  highlight_element(pane, element.number);
  Json values = Json::object();
  // The whole list travels as one argument, so for ["Red", "Blue"] the script's `wanted` is that
  // array and not two separate parameters.
  values["value"] = *wanted;
  auto result = call_on_element(pane, element.number, kChoosingScript, Json::array({std::move(values)}));
  // The highlight stays up during this pause, and the page gets time to react to the input and
  // change events.
  tool_pause(kAfterChoosing);
  end_element_action(pane);
  // Two failures are told apart: here the call itself failed, while choosing_sentence reports a
  // script that ran but found no matching option.
  if (!result) return std::unexpected(result.error().text());
  auto sentence = choosing_sentence(element.label, *result);
  if (!sentence) return std::unexpected(sentence.error());
  return answer_after_action(call, pane, std::move(*sentence), mark);
}

ToolOutcome tool_press_key(BrowserToolCall& call, const Json& arguments) {
  const std::string pane = TOOL_TRY(require_pane(call.pane));
  const std::string key = TOOL_TRY(required_text(arguments, "key"));
  // Called only for its error: a key it does not accept is refused before the action is announced,
  // and the events it returns are dropped.
  TOOL_TRY(key_events(key));
  const PageMark mark = TOOL_TRY(page_log_mark(logs_of(call), pane));
  emit_agent_browser_action(call, pane, "Pressing " + key);
  TOOL_TRY(press_key(pane, key));
  // No element was looked up or highlighted, so there is nothing to release first.
  return answer_after_action(call, pane, "Pressed " + key + ".", mark);
}

ToolOutcome tool_scroll(BrowserToolCall& call, const Json& arguments) {
  const std::string pane = TOOL_TRY(require_pane(call.pane));
  std::string sentence;
  const auto ref = text_argument(arguments, "ref");
  // A blank ref counts as none. With a real ref, the direction and the number of screens are
  // ignored.
  if (ref && !is_blank(*ref)) {
    enable_dom_overlay(pane);
    const ElementInfo element = TOOL_TRY(describe_ref(pane, *ref));
    emit_agent_browser_action(call, pane, "Scrolling to " + element.label);
    Json params = Json::object();
    params["backendNodeId"] = element.number;
    // The browser scrolls only if the element is not yet in view, so the sentence also holds when
    // nothing moved.
    TOOL_TRY(page_command(pane, "DOM.scrollIntoViewIfNeeded", std::move(params)));
    sentence = "Brought " + element.label + " into view.";
  } else {
    const ScrollPlan plan = scroll_plan(arguments);
    const Json metrics = TOOL_TRY(page_command(pane, "Page.getLayoutMetrics", Json::object()));
    // The wheel event is aimed at the middle of the viewport, so a scrollable area lying there may
    // take the scroll in place of the page.
    const Json wheel = wheel_params(plan, metrics);
    emit_agent_browser_action(call, pane, plan.up ? "Scrolling up" : "Scrolling down");
    TOOL_TRY(page_command(pane, "Input.dispatchMouseEvent", wheel));
    sentence = plan.up ? "Scrolled up." : "Scrolled down.";
  }
  tool_pause(kAfterScroll);
  Json params = Json::object();
  // The order must match position_sentence, which reads top, view height and page height by index.
  // Rounding matters too, as it takes whole numbers only.
  params["expression"] =
      "[Math.round(scrollY), Math.round(innerHeight), Math.round(document.documentElement.scrollHeight)]";
  // Makes the answer carry the array itself; without it the browser returns a reference to a
  // remote object, and there would be no value to read.
  params["returnByValue"] = true;
  const Json position = TOOL_TRY(page_command(pane, "Runtime.evaluate", std::move(params)));
  // Answers with the position alone, without an outline, so the agent needs a snapshot to read
  // what came into view.
  return ToolContent{text_block(sentence + position_sentence(position))};
}

}  // namespace zolt::agent_browser
