/*
 * Turns the arguments of a wait into a goal, tests page text against that goal, and words both the
 * success and the timeout. Nothing here sleeps or reads a page.
 */
#include "agent_browser/tool_wait_rules.h"

#include <algorithm>

#include "agent_browser/tool_arguments.h"

namespace zolt::agent_browser {
namespace {

// Empty counts as absent because find("") matches every page: an empty "text" would succeed at
// once and an empty "gone" never could.
std::optional<std::string> non_empty_text(const Json& arguments, const char* key) {
  auto text = text_argument(arguments, key);
  if (text && text->empty()) return std::nullopt;
  return text;
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

WaitGoal wait_goal(const Json& arguments) {
  WaitGoal goal;
  goal.text = non_empty_text(arguments, "text");
  goal.gone = non_empty_text(arguments, "gone");
  // Must follow the two assignments above, which looks_at_page() reads. With only "text" given the
  // wait is 30 s, with no arguments 1 s; "seconds" of 90 becomes 30 and -5 becomes 0.
  const double fallback = goal.looks_at_page() ? kLongestWaitSeconds : 1;
  const double seconds = number_argument(arguments, "seconds").value_or(fallback);
  // A NaN cannot arrive from JSON; the clamp keeps the sleep within bounds for every other value.
  goal.seconds = std::clamp(seconds, 0.0, kLongestWaitSeconds);
  return goal;
}

std::optional<std::string> wait_satisfied(const WaitGoal& goal, const std::string& page_text) {
  if (goal.text && page_text.find(*goal.text) == std::string::npos) return std::nullopt;
  if (!goal.gone) {
    // A goal with neither part is never satisfied, so a plain wait is not cut short.
    if (!goal.text) return std::nullopt;
    return "The page shows " + quoted(*goal.text) + ".";
  }
  if (page_text.find(*goal.gone) != std::string::npos) return std::nullopt;
  if (goal.text) return "The page shows " + quoted(*goal.text) + " and no longer " + quoted(*goal.gone) + ".";
  return "The page no longer shows " + quoted(*goal.gone) + ".";
}

// When both parts are unmet, only the missing text is named.
std::string wait_timed_out(const WaitGoal& goal, const std::string& page_text) {
  std::string out = "After " + seconds_text(goal.seconds);
  if (goal.text && page_text.find(*goal.text) == std::string::npos) {
    out += " s the page still does not show " + quoted(*goal.text) + ".";
  } else {
    out += " s the page still shows " + quoted(goal.gone.value_or(std::string())) + ".";
  }
  return out + " Take a snapshot to see what it shows.";
}

}  // namespace zolt::agent_browser
