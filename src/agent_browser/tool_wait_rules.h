// What browser_wait waits for and the sentences it answers: the pure part of the tool, so that its
// decisions are the same whatever page is asked.
#pragma once

#include <optional>
#include <string>

#include "base/json.h"

namespace zolt::agent_browser {

inline constexpr double kLongestWaitSeconds = 30;

struct WaitGoal {
  std::optional<std::string> text;  // must show (a non-empty JSON string)
  std::optional<std::string> gone;  // must no longer show
  double seconds = 1;               // already defaulted and clamped to 0 .. 30

  bool looks_at_page() const { return text || gone; }
};

// Reads "text", "gone" and "seconds": 30 s by default when there is something to look for, else 1 s.
WaitGoal wait_goal(const Json& arguments);

// The sentence when the page text satisfies the goal; nothing while it does not yet. Substring tests
// are exact and case-sensitive.
std::optional<std::string> wait_satisfied(const WaitGoal& goal, const std::string& page_text);

// The error once the time is up.
std::string wait_timed_out(const WaitGoal& goal, const std::string& page_text);

}  // namespace zolt::agent_browser
