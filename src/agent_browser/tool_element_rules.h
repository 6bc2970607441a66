// The pure parts of the element and input tools: which values a choice asks for, how far a scroll goes,
// and the sentences the agent reads, so each can be checked without a page.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace zolt::agent_browser {

inline constexpr std::string_view kValuesMissing = "values is missing: the options to choose, by their text.";

// "Typed into LABEL." / "Cleared LABEL." with " and pressed Enter." when submitted.
std::string typed_sentence(const std::string& label, bool typed_something, bool submit);

// The string items of "values" in order, other items skipped; nothing when there is no string in it.
std::optional<Json> wanted_values(const Json& arguments);

// The sentence for the choosing script's result, or the error naming the list's options.
std::expected<std::string, std::string> choosing_sentence(const std::string& label, const Json& result);

struct ScrollPlan {
  bool up = false;     // only the exact word "up" scrolls up
  double screens = 1;  // 0.1 .. 10
};
ScrollPlan scroll_plan(const Json& arguments);

// The "Input.dispatchMouseEvent" wheel record for the plan in a viewport of the layout metrics'
// size (800 by 600 when the page gives none): at its centre, screens × height × 0.85 down or up.
Json wheel_params(const ScrollPlan& plan, const Json& layout_metrics);

// " The pane shows TOP to BOTTOM px of the page's HEIGHT px." from [scrollY, innerHeight, scrollHeight].
std::string position_sentence(const Json& evaluate_answer);

}  // namespace zolt::agent_browser
