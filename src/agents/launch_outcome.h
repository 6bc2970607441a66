// LaunchOutcome: how a new agent process relates to the conversation it was asked to continue.
#pragma once

#include <string_view>

namespace zolt::agents {

enum class LaunchOutcome { SameSession, NewWithHistory, NewWithoutState };

// "sameSession", "newWithHistory", "newWithoutState".
inline std::string_view launch_outcome_name(LaunchOutcome outcome) {
  switch (outcome) {
    case LaunchOutcome::SameSession:
      return "sameSession";
    case LaunchOutcome::NewWithHistory:
      return "newWithHistory";
    case LaunchOutcome::NewWithoutState:
      return "newWithoutState";
  }
  return "sameSession";
}

}  // namespace zolt::agents
