/*
 * Folds an agent's hook events into one AgentHookState and converts that state to and from JSON.
 * apply_hook_event does the bookkeeping common to all events, then apply_rule chooses the activity
 * and the text describing it by event name. Tool calls and notifications have rules of their own,
 * because a subagent's work or a late notification must not overwrite what the main agent is shown
 * to be doing. The state is kept as plain data, so a caller can read it from JSON, change it and
 * write it back.
 */
#include "terminals/hook_state.h"

#include <array>
#include <limits>

#include <fmt/format.h>

namespace zolt::terminals {

namespace {

// Indexed by the value of HookActivity, so the order must match the enumerators:
// hook_activity_name casts to an index, and hook_state_from_json casts the index back. "asking" at
// index 1, for example, is read as the activity with value 1.
constexpr std::array<std::string_view, 4> kActivityNames = {"working", "asking", "ready", "failed"};

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A UUID in its 36-character hyphenated form (either case).
bool is_hyphenated_uuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The hyphens split the 36 characters into groups of 8, 4, 4, 4 and 12.
    const bool dash_place = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash_place ? text[i] != '-' : !is_hex(text[i])) return false;
  }
  return true;
}

// Moves since_ms only when the activity really changes. Working since 1000 and entered again at
// 5000 stays at 1000; a change to Asking at 5000 sets it to 5000.
void enter(AgentHookState& state, HookActivity activity, std::uint64_t now_ms) {
  if (state.state != activity) state.since_ms = now_ms;
  state.state = activity;
}

std::string asks_text(const std::optional<std::string>& what, std::string_view without) {
  return what ? fmt::format("asks: {}", *what) : std::string(without);
}

void apply_pre_tool_use(AgentHookState& state, const HookPayload& payload, std::uint64_t now) {
  // A subagent's tool call shows that work goes on, but leaves the main agent's text as it was.
  if (payload.from_subagent) return enter(state, HookActivity::Working, now);
  if (payload.tool_name == "ExitPlanMode") {
    enter(state, HookActivity::Asking, now);
    state.doing = "has a plan ready for your approval";
    return;
  }
  if (payload.tool_name == "AskUserQuestion") {
    enter(state, HookActivity::Asking, now);
    state.doing = asks_text(payload.detail, "asks you a question");
    return;
  }
  enter(state, HookActivity::Working, now);
  state.doing = hook_tool_text(payload.tool_name, payload.detail);
}

// A notification may follow the event that already described the same question, so while the state
// is Asking the prompts and dialogs here leave its more precise text alone. Types not listed
// change nothing.
void apply_notification(AgentHookState& state, const HookPayload& payload, std::uint64_t now) {
  const std::string_view type = payload.notification_type ? std::string_view(*payload.notification_type) : "";
  const bool asking = state.state == HookActivity::Asking;
  if (type == "idle_prompt") {
    // Being idle neither answers an open question nor clears a failure.
    if (!asking && state.state != HookActivity::Failed) enter(state, HookActivity::Ready, now);
  } else if (type == "permission_prompt") {
    if (asking) return;
    enter(state, HookActivity::Asking, now);
    state.doing = "is waiting for your permission";
  } else if (type == "elicitation_dialog" || type == "elicitation_url_dialog") {
    if (asking) return;
    enter(state, HookActivity::Asking, now);
    state.doing = asks_text(payload.message, "asks for input");
  } else if (type == "elicitation_complete" || type == "elicitation_response") {
    enter(state, HookActivity::Working, now);
    state.doing.reset();
  }
}

// An event name without a rule leaves the activity alone, though apply_hook_event has already
// counted and recorded it.
void apply_rule(AgentHookState& state, const HookPayload& payload, std::uint64_t now) {
  const std::string_view event = payload.event;
  if (event == "UserPromptSubmit") {
    enter(state, HookActivity::Working, now);
    state.doing.reset();
    if (payload.prompt) state.prompt = payload.prompt;
    // A new prompt starts the count afresh, so a subagent whose stop was never reported does not
    // linger.
    state.subagents = 0;
    state.error.reset();
  } else if (event == "PreToolUse") {
    apply_pre_tool_use(state, payload, now);
  } else if (event == "PermissionRequest") {
    enter(state, HookActivity::Asking, now);
    const auto tool = hook_tool_text(payload.tool_name, payload.detail);
    state.doing = fmt::format("wants to use {}", tool ? *tool : "a tool");
  } else if (event == "PermissionDenied" || event == "PostToolUse" || event == "PostToolUseFailure") {
    enter(state, HookActivity::Working, now);
    if (!payload.from_subagent) state.doing.reset();
  } else if (event == "Notification") {
    apply_notification(state, payload, now);
  } else if (event == "Elicitation") {
    enter(state, HookActivity::Asking, now);
    state.doing = asks_text(payload.message, "asks for input");
  } else if (event == "ElicitationResult") {
    enter(state, HookActivity::Working, now);
    state.doing.reset();
  } else if (event == "SubagentStart") {
    // Stays at the maximum instead of wrapping round to 0.
    if (state.subagents < std::numeric_limits<std::uint32_t>::max()) ++state.subagents;
    // A question still waits for the user when a subagent starts, so Asking is kept.
    if (state.state != HookActivity::Asking) enter(state, HookActivity::Working, now);
  } else if (event == "SubagentStop") {
    // Stop and a new prompt set the count to 0, so a late SubagentStop can find it there; the
    // unsigned count must not wrap.
    if (state.subagents > 0) --state.subagents;
  } else if (event == "PreCompact") {
    enter(state, HookActivity::Working, now);
    state.doing = "compacting the conversation";
  } else if (event == "PostCompact") {
    // Compaction the user asked for ends with the agent ready. After any other, the activity stays
    // as PreCompact left it, Working, unless another event came between.
    if (payload.reason == "manual") enter(state, HookActivity::Ready, now);
    state.doing.reset();
  } else if (event == "Stop") {
    enter(state, HookActivity::Ready, now);
    state.doing.reset();
    state.subagents = 0;
    // Assigned even when absent, so a reply from an earlier turn is not shown as the answer to
    // this one.
    state.last_reply = payload.last_assistant_message;
    state.error.reset();
  } else if (event == "StopFailure") {
    enter(state, HookActivity::Failed, now);
    state.doing.reset();
    state.subagents = 0;
    state.error = payload.error ? *payload.error : "unknown";
    state.last_reply = payload.last_assistant_message;
  } else if (event == "SessionEnd") {
    enter(state, HookActivity::Ready, now);
    state.doing.reset();
    state.subagents = 0;
    // The next events belong to another conversation, so the id is dropped.
    if (payload.reason == "resume" || payload.reason == "clear") state.conversation_id.reset();
  }
}

// A missing key, a null and a value of another type all count as absent.
std::optional<std::string> optional_text(const Json& value, const char* key) {
  const auto found = value.find(key);
  if (found == value.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace

std::string_view hook_activity_name(HookActivity activity) { return kActivityNames[static_cast<std::size_t>(activity)]; }

Json hook_state_json(const AgentHookState& state) {
  Json out = Json::object();
  out["state"] = hook_activity_name(state.state);
  out["sinceMs"] = state.since_ms;
  out["event"] = state.event;
  out["atMs"] = state.at_ms;
  out["doing"] = optional_json(state.doing);
  out["prompt"] = optional_json(state.prompt);
  out["subagents"] = state.subagents;
  out["conversationId"] = optional_json(state.conversation_id);
  out["permissionMode"] = optional_json(state.permission_mode);
  out["lastReply"] = optional_json(state.last_reply);
  out["error"] = optional_json(state.error);
  out["events"] = state.events;
  return out;
}

// Reads what hook_state_json writes. A value that is no object, or whose state name is missing or
// unknown, is rejected as a whole; other missing fields become 0, empty or absent.
std::optional<AgentHookState> hook_state_from_json(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  AgentHookState state;
  const auto name = optional_text(value, "state");
  bool known = false;
  for (std::size_t i = 0; i < kActivityNames.size(); ++i) {
    if (name == kActivityNames[i]) {
      state.state = static_cast<HookActivity>(i);
      known = true;
    }
  }
  if (!known) return std::nullopt;
  state.since_ms = value.value("sinceMs", std::uint64_t{0});
  state.event = value.value("event", std::string());
  state.at_ms = value.value("atMs", std::uint64_t{0});
  state.doing = optional_text(value, "doing");
  state.prompt = optional_text(value, "prompt");
  state.subagents = value.value("subagents", std::uint32_t{0});
  state.conversation_id = optional_text(value, "conversationId");
  state.permission_mode = optional_text(value, "permissionMode");
  state.last_reply = optional_text(value, "lastReply");
  state.error = optional_text(value, "error");
  state.events = value.value("events", std::uint32_t{0});
  return state;
}

// Both times start at now_ms, so the state does not appear to date from time 0 before its first
// event.
AgentHookState new_hook_state(std::uint64_t now_ms) {
  AgentHookState state;
  state.since_ms = now_ms;
  state.at_ms = now_ms;
  return state;
}

std::optional<std::string> hook_tool_text(const std::optional<std::string>& tool_name,
                                          const std::optional<std::string>& detail) {
  if (!tool_name) return std::nullopt;
  std::string text = *tool_name;
  const std::string_view name = *tool_name;
  // Splits an MCP tool name into server and tool: "mcp__files__read" has its second "__" at index
  // 10, giving "files: read", and with the detail "a.txt" the result is "files: read: a.txt".
  // Without a second "__" the name stays whole.
  if (name.size() > 4 && name.starts_with("mcp__")) {
    const std::size_t split = name.find("__", 5);
    if (split != std::string_view::npos) {
      text = fmt::format("{}: {}", name.substr(5, split - 5), name.substr(split + 2));
    }
  }
  if (detail) return fmt::format("{}: {}", text, *detail);
  return text;
}

void apply_hook_event(AgentHookState& state, const HookPayload& payload, std::uint64_t now_ms) {
  if (state.events < std::numeric_limits<std::uint32_t>::max()) ++state.events;
  state.event = payload.event;
  // Moves with every event, unlike since_ms; adjusted_hook_info compares the last input time with
  // it to tell whether the user typed after the event.
  state.at_ms = now_ms;
  // An id in any other form is ignored and the earlier one kept. This must come before apply_rule,
  // or a SessionEnd that clears the id would have it put back from its own payload.
  if (payload.session_id && is_hyphenated_uuid(*payload.session_id)) state.conversation_id = payload.session_id;
  if (payload.permission_mode) state.permission_mode = payload.permission_mode;
  apply_rule(state, payload, now_ms);
}

}  // namespace zolt::terminals
