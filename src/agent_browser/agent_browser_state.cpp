/*
 * Keeps the records that browser tool calls share: who may call, the server's port, and the asks
 * waiting for a pane. A call starts from a copy of its agent's entry made under registry_lock, so
 * its later work holds no registry lock; changes go back by token through the small setters. An
 * open-pane ask is registered, then either answered or forgotten, and whichever removes it from
 * the map first decides the outcome. No function here holds two of the state's mutexes at once.
 */
#include "agent_browser/agent_browser_state.h"

#include <algorithm>

#include "base/loopback_http.h"
#include "base/unicode.h"
#include "core/app_state.h"
#include "platform/events.h"
#include "store/database.h"
#include "store/settings.h"

namespace zolt::agent_browser {

namespace {

constexpr std::size_t kSummaryCharacters = 160;

}  // namespace

// Port 8080 is stored as 8081 and port 0 as 1, which leaves 0 free to mean empty; 65535 becomes
// 65536, so 16 bits would not do. The exchange succeeds only from 0, so one of two racing calls
// wins.
bool PortCell::fill(std::uint16_t port) {
  std::uint32_t empty = 0;
  return m_value.compare_exchange_strong(empty, static_cast<std::uint32_t>(port) + 1);
}

std::optional<std::uint16_t> PortCell::get() const {
  const std::uint32_t value = m_value.load();
  if (value == 0) return std::nullopt;
  return static_cast<std::uint16_t>(value - 1);
}

std::optional<BrowserToolCall> browser_tool_call_for(const std::shared_ptr<AppState>& state, const std::string& token) {
  AgentBrowserState& browser = *state->agent_browser;
  std::lock_guard lock(browser.registry_lock);
  const auto found = browser.registry.find(token);
  if (found == browser.registry.end()) return std::nullopt;
  const AgentBrowserEntry& entry = found->second;
  // Session precedes pane here, the reverse of AgentBrowserEntry, because the values must follow
  // BrowserToolCall's member order.
  return BrowserToolCall{state, entry.token, entry.name, entry.agent, entry.session, entry.pane, entry.stopped};
}

bool browser_token_known(AgentBrowserState& state, std::string_view token) {
  std::lock_guard lock(state.registry_lock);
  // Goes entry by entry because find() would order strings by comparisons that stop at the first
  // differing byte.
  for (const auto& [known, entry] : state.registry) {
    if (known.size() == token.size() && base::tokens_equal(known, token)) return true;
  }
  return false;
}

bool browser_agent_control(AppState& state) {
  if (!state.db) return true;
  auto connection = state.db->lock();
  const auto settings = store::settings_load(*connection, "user");
  if (!settings) return true;
  const auto found = settings->find("browser.agentControl");
  if (found == settings->end() || !found->second.is_boolean()) return true;
  return found->second.get<bool>();
}

void emit_agent_browser_action(const BrowserToolCall& call, std::string_view pane, std::string_view text) {
  Json payload = Json::object();
  payload["kind"] = "action";
  payload["pane"] = std::string(pane);
  payload["session"] = optional_json(call.session);
  payload["name"] = call.name;
  payload["text"] = std::string(text);
  platform::emit_event("agent-browser", payload);
}

std::string action_summary(std::string_view text) {
  // "Failed. Try again." is cut at 6 and gives "Failed"; "example.com" stays whole because the
  // full stop needs a space after it. With neither mark both finds give npos, and substr keeps the
  // whole text.
  std::size_t end = std::min(text.find(". "), text.find('\n'));
  std::string_view first = text.substr(0, end);
  if (first.ends_with('\r')) first.remove_suffix(1);
  while (first.ends_with('.')) first.remove_suffix(1);
  return first_characters(first, kSummaryCharacters);
}

std::string first_characters(std::string_view text, std::size_t count) {
  std::size_t taken = 0;
  std::size_t at = 0;
  while (at < text.size() && taken < count) {
    // The minimum of 1 keeps the loop moving whatever length is reported. A sequence cut off at
    // the end can carry the position past the text, hence the clamp below.
    at += std::max<std::size_t>(1, base::utf8_sequence_length(text, at));
    ++taken;
  }
  return std::string(text.substr(0, std::min(at, text.size())));
}

std::pair<std::uint64_t, std::future<OpenPaneAnswer>> open_ask_register(AgentBrowserState& state) {
  const std::uint64_t ask = state.next_ask.fetch_add(1) + 1;
  std::promise<OpenPaneAnswer> promise;
  auto future = promise.get_future();
  std::lock_guard lock(state.open_asks_lock);
  // The promise is in the map before the caller learns the number, so no answer can arrive too
  // early.
  state.open_asks.insert_or_assign(ask, std::move(promise));
  return {ask, std::move(future)};
}

void open_ask_forget(AgentBrowserState& state, std::uint64_t ask) {
  // Declared before the lock so that it is destroyed after the unlock: destroying an unanswered
  // promise puts a broken_promise error in its future.
  std::optional<std::promise<OpenPaneAnswer>> dropped;
  std::lock_guard lock(state.open_asks_lock);
  const auto found = state.open_asks.find(ask);
  if (found == state.open_asks.end()) return;
  dropped = std::move(found->second);
  state.open_asks.erase(found);
}

bool open_ask_answer(AgentBrowserState& state, std::uint64_t ask, OpenPaneAnswer answer) {
  std::lock_guard lock(state.open_asks_lock);
  const auto found = state.open_asks.find(ask);
  if (found == state.open_asks.end()) return false;
  auto promise = std::move(found->second);
  // Erased before the value is set, so a second answer to the same number returns false instead of
  // setting the promise twice.
  state.open_asks.erase(found);
  promise.set_value(std::move(answer));
  return true;
}

void agent_pane_bind(AgentBrowserState& state, std::string_view token, std::string_view pane) {
  std::lock_guard lock(state.registry_lock);
  const auto found = state.registry.find(std::string(token));
  if (found != state.registry.end()) found->second.pane = std::string(pane);
}

void agent_browser_set_session(AgentBrowserState& state, std::string_view token, std::uint32_t session) {
  std::lock_guard lock(state.registry_lock);
  const auto found = state.registry.find(std::string(token));
  if (found != state.registry.end()) found->second.session = session;
}

void agent_browser_unregister(AgentBrowserState& state, std::string_view token) {
  {
    std::lock_guard lock(state.registry_lock);
    state.registry.erase(std::string(token));
  }
  std::lock_guard lock(state.call_locks_lock);
  // A running call keeps its own shared pointer to the mutex, so erasing it here does not destroy
  // a held lock.
  state.call_locks.erase(std::string(token));
}

}  // namespace zolt::agent_browser
