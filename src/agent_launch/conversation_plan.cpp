#include "agent_launch/conversation_plan.h"

namespace zolt::agent_launch {

ConversationPlan plan_conversation(const agents::AgentSpec& spec, bool resume,
                                   const std::optional<std::string>& conversation_id, bool fork,
                                   const std::function<agents::ConversationPresence()>& presence) {
  const auto fresh = [&spec] { return agents::fresh_conversation_id(spec.session_id_flag); };
  ConversationPlan plan;
  if (!resume) {
    // A given id is dropped: a new start always gets a conversation of its own. A copy without resuming
    // is passed on, for the argument builder to refuse.
    plan.conversation_id = fresh();
    plan.fork = fork;
    if (fork) plan.session_id = fresh();
    plan.prepared_id = fork ? plan.session_id : plan.conversation_id;
    return plan;
  }
  if (!conversation_id) {
    plan.resume = true;
    plan.fork = fork;
    if (fork) plan.session_id = fresh();
    plan.prepared_id = plan.session_id;
    return plan;
  }
  if (presence() == agents::ConversationPresence::No) {
    // The transcript is gone: nothing to resume, so the start is a fresh one, under the same id unless
    // a copy was asked for.
    plan.conversation_id = fork ? fresh() : conversation_id;
    plan.prepared_id = plan.conversation_id;
    plan.outcome = fork ? agents::LaunchOutcome::NewWithoutState : agents::LaunchOutcome::SameSession;
    return plan;
  }
  plan.conversation_id = conversation_id;
  plan.resume = true;
  plan.fork = fork;
  if (fork) plan.session_id = fresh();
  plan.prepared_id = fork ? plan.session_id : conversation_id;
  plan.outcome = fork ? agents::LaunchOutcome::NewWithHistory : agents::LaunchOutcome::SameSession;
  return plan;
}

}  // namespace zolt::agent_launch
