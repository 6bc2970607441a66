/*
 * Takes an agent's tool call from the server to the runner and turns whatever happens into a
 * ToolResult. The user's switch is read first, then the agent's lock is taken, then its entry is
 * copied and checked, and only then does the runner act. Refusals before the runner leave no event
 * and no audit row; once it has run, a failure is shown on the agent's pane, if it has one, and an
 * audit row is written when there is a database.
 */
#include "agent_browser/call_entry.h"

#include <fmt/format.h>

#include <cstdio>
#include <mutex>
#include <optional>

#include "agent_browser/agent_browser_state.h"
#include "agent_browser/registration.h"
#include "agent_browser/tool_runner.h"
#include "agent_browser/tool_server.h"
#include "base/code_points.h"
#include "core/app_state.h"
#include "store/audit.h"

namespace zolt::agent_browser {

namespace {

constexpr std::size_t kRefusalCharacters = 160;

constexpr std::string_view kTurnedOff =
    "The user turned off agents' use of the browser in ZOLTMIRVA (setting browser.agentControl). Do not use the "
    "browser tools unless the user turns it on again.";
constexpr std::string_view kUnknownAgent = "ZOLTMIRVA does not know this agent.";
constexpr std::string_view kStopped =
    "The user took your Browser pane back and stopped your use of the browser. Do not use the browser tools again "
    "unless the user asks you to.";

ToolResult refusal(std::string_view text) {
  return ToolResult{{text_block(std::string(text))}, true};
}

std::shared_ptr<std::mutex> call_lock_of(AgentBrowserState& browser, const std::string& token) {
  // The map's lock covers only the lookup, so a long call of one agent does not hold up the
  // others. The returned shared pointer keeps the mutex alive if the agent is unregistered
  // meanwhile.
  std::lock_guard lock(browser.call_locks_lock);
  auto& slot = browser.call_locks[token];
  if (!slot) slot = std::make_shared<std::mutex>();
  return slot;
}

}  // namespace

std::string browser_call_asked(std::string_view tool, const Json& arguments) {
  while (tool.starts_with("browser_")) tool.remove_prefix(8);
  std::string asked(tool);
  if (!arguments.is_object()) return asked;
  // Keys come out in this fixed order, and values that are not strings are left out. A tool
  // "browser_x" with ref "r1" and text "hello" gives "x ref=r1 5 characters".
  for (const char* key : {"url", "action", "ref", "element", "key", "direction"}) {
    const auto found = arguments.find(key);
    if (found == arguments.end() || !found->is_string()) continue;
    asked += fmt::format(" {}={}", key, found->get_ref<const std::string&>());
  }
  // The typed text may be private: only its length is kept.
  if (const auto text = arguments.find("text"); text != arguments.end() && text->is_string()) {
    asked += fmt::format(" {} characters", base::code_point_count(text->get_ref<const std::string&>()));
  }
  return asked;
}

ToolResult call_browser_tool(const std::shared_ptr<AppState>& state, const std::string& token, const std::string& name,
                             const Json& arguments, const BrowserToolRunner& runner) {
  if (!browser_agent_control(*state)) return refusal(kTurnedOff);
  AgentBrowserState& browser = *state->agent_browser;

  // One agent's calls run one after another, in the order they get the lock.
  const auto agent_lock = call_lock_of(browser, token);
  std::lock_guard serial(*agent_lock);

  // Read after the lock is held, so a call that waited sees a pane bound or a stop set during the
  // previous one.
  auto call = browser_tool_call_for(state, token);
  if (!call) return refusal(kUnknownAgent);
  if (call->stopped) return refusal(kStopped);

  ToolOutcome outcome = runner(*call, name, arguments);
  if (!outcome && call->pane)
    emit_agent_browser_action(*call, *call->pane, "Could not: " + action_summary(outcome.error()));

  if (state->db) {
    std::string detail = call->name + ": " + browser_call_asked(name, arguments);
    // The audit row keeps at most 160 characters of the error and the event its first sentence or
    // line; the agent gets all of it below.
    if (!outcome) detail += " (refused: " + first_characters(outcome.error(), kRefusalCharacters) + ")";
    const auto target = call->pane ? std::optional<std::string_view>(*call->pane) : std::nullopt;
    store::audit_record(*state->db, "browser.agent", target, detail);
  }
  if (!outcome) return refusal(outcome.error());
  return ToolResult{std::move(*outcome), false};
}

bool AppBrowserToolHost::browser_token_known(std::string_view token) {
  // The namespace is spelled out because the bare name would find this method and not the free
  // function.
  return agent_browser::browser_token_known(*m_state->agent_browser, token);
}

ToolResult AppBrowserToolHost::call_browser_tool(const std::string& token, const std::string& name,
                                                 const Json& arguments) {
  return agent_browser::call_browser_tool(m_state, token, name, arguments);
}

void start_agent_browser_server(const std::shared_ptr<AppState>& state) {
  auto port = start_browser_tool_server(std::make_shared<AppBrowserToolHost>(state), BrowserToolServerOptions{});
  if (!port) {
    std::fprintf(stderr, "the browser tools for agents did not start: %s\n", app_error_message(port.error()).c_str());
    return;
  }
  // The port is recorded only after a successful start, so an empty cell means that no server is
  // listening yet.
  state->agent_browser->port.fill(*port);
  remove_stale_browser_configs(state->data_dir, *port);
}

}  // namespace zolt::agent_browser
