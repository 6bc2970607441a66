// Which conversation a launch resumes, copies or starts, and the ids that go on the command line.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "agents/agent_spec.h"
#include "agents/launch_outcome.h"
#include "agents/transcript.h"

namespace zolt::agent_launch {

struct ConversationPlan {
  // For the argument builder: the conversation to resume or copy, or the id of a new one.
  std::optional<std::string> conversation_id;
  // The id of a copied conversation.
  std::optional<std::string> session_id;
  bool resume = false;
  bool fork = false;
  // The id the new process's conversation will have, as far as it is known.
  std::optional<std::string> prepared_id;
  std::optional<agents::LaunchOutcome> outcome;
};

// Decides the plan. New ids are made only for agents with a session-id option; `presence` is asked only
// when a given conversation is to be resumed (whether its transcript still exists).
ConversationPlan plan_conversation(const agents::AgentSpec& spec, bool resume,
                                   const std::optional<std::string>& conversation_id, bool fork,
                                   const std::function<agents::ConversationPresence()>& presence);

}  // namespace zolt::agent_launch
