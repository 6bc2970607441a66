#include "terminals/terminal_hook_sink.h"

#include <mutex>
#include <utility>

#include "base/loopback_http.h"
#include "platform/events.h"
#include "terminals/hook_state.h"

namespace zolt::terminals {

namespace {

// Whether the terminal runs and holds `token`; called with its meta lock held.
bool holds_token(const TerminalInfo& meta, std::string_view token) {
  return meta.running && meta.hook_token && base::tokens_equal(*meta.hook_token, token);
}

}  // namespace

bool TerminalHookSink::hook_token_accepted(std::string_view token) {
  // Every terminal is compared, also after a match, so the time taken tells nothing of which one held it.
  bool found = false;
  for (const auto& session : terminal_handles(*m_table)) {
    std::lock_guard lock(session->meta_lock);
    found = holds_token(session->meta, token) || found;
  }
  return found;
}

void TerminalHookSink::deliver_hook_event(std::string_view token, HookPayload payload) {
  std::optional<std::uint32_t> delivered_to;
  for (const auto& session : terminal_handles(*m_table)) {
    std::lock_guard lock(session->meta_lock);
    if (delivered_to || !holds_token(session->meta, token)) continue;
    // The whole read-modify-write runs under the terminal's lock, so events that arrive together on
    // several connections are applied one after another and none is lost.
    const std::uint64_t now = wall_ms();
    std::optional<AgentHookState> state;
    if (session->meta.hook) state = hook_state_from_json(*session->meta.hook);
    if (!state) state = new_hook_state(now);
    apply_hook_event(*state, payload, now);
    session->meta.hook = hook_state_json(*state);
    delivered_to = session->meta.id;
  }
  if (delivered_to) platform::emit_event("agent-hook", Json(*delivered_to));
}

}  // namespace zolt::terminals
