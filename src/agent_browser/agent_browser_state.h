// The agent browser's shared state inside AppState: the agents registered for the browser tools (by
// bearer token), the tool server's port, one call lock per agent and the open-pane asks waiting for
// the interface; plus the per-call copy of an agent's entry that every tool takes, and the small
// operations and the "agent-browser" event shared by the tool server, the tools and the commands.
#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zolt {
struct AppState;
}

namespace zolt::agent_browser {

// One agent registered for the browser tools.
struct AgentBrowserEntry {
  std::string token;
  std::string name;   // as the user sees it, given by the launcher
  std::string agent;  // the catalogue id: "claude" or "codex"
  std::optional<std::string> pane;
  std::optional<std::uint32_t> session;  // the terminal or chat session the agent runs in
  bool stopped = false;                  // the user took the agent's pane back
};

// What the interface answers to an open-pane ask: an error text, or a pane with whether the interface
// made it new (already loading the agent's address) or handed over an existing one.
struct OpenPaneAnswer {
  std::optional<std::string> error;
  std::string pane;
  bool created = false;
};

// The port cell: filled at most once, when the tool server listens.
class PortCell {
 public:
  // False when the cell was already filled (the earlier port stays).
  bool fill(std::uint16_t port);
  std::optional<std::uint16_t> get() const;

 private:
  std::atomic<std::uint32_t> m_value{0};  // 0: empty; else the port plus 1
};

struct AgentBrowserState {
  std::mutex registry_lock;
  std::map<std::string, AgentBrowserEntry> registry;

  PortCell port;

  // One lock per agent that has called, so one agent's calls run one after another.
  std::mutex call_locks_lock;
  std::map<std::string, std::shared_ptr<std::mutex>> call_locks;

  std::mutex open_asks_lock;
  std::map<std::uint64_t, std::promise<OpenPaneAnswer>> open_asks;
  std::atomic<std::uint64_t> next_ask{0};
};

// The copy of an agent's entry that one tool call carries, so the tools work without the registry
// lock. A pane the runner opens is written back with agent_pane_bind, not through this copy.
struct BrowserToolCall {
  // Reaches the database, the page logs and the agent-browser state; events and the GTK main thread
  // are reached through the platform layer.
  std::shared_ptr<AppState> state;
  std::string token;
  std::string name;
  std::string agent;
  std::optional<std::uint32_t> session;
  std::optional<std::string> pane;
  bool stopped = false;
};

// The copy of the token's entry, or nothing for a token that is not registered.
std::optional<BrowserToolCall> browser_tool_call_for(const std::shared_ptr<AppState>& state, const std::string& token);

// Whether `token` belongs to a registered agent; every comparison looks at every byte.
bool browser_token_known(AgentBrowserState& state, std::string_view token);

// The user setting browser.agentControl of scope "user": only a JSON false turns the tools off; unset,
// another type or a failed read counts as on. Reads the database on every call.
bool browser_agent_control(AppState& state);

// Broadcasts "agent-browser" of kind "action" for the call's agent on `pane`.
void emit_agent_browser_action(const BrowserToolCall& call, std::string_view pane, std::string_view text);

// The first `count` characters of `text` (characters, not bytes; never half a character).
std::string first_characters(std::string_view text, std::size_t count);

// The first sentence or line of `text` without its final full stops, at most 160 characters.
std::string action_summary(std::string_view text);

// A new open-pane ask (numbers start at 1) and the future its answer arrives on.
std::pair<std::uint64_t, std::future<OpenPaneAnswer>> open_ask_register(AgentBrowserState& state);
// Drops an ask whose wait ended without an answer.
void open_ask_forget(AgentBrowserState& state, std::uint64_t ask);
// Hands `answer` to the waiting ask; false when no such ask waits (never issued, answered, forgotten).
bool open_ask_answer(AgentBrowserState& state, std::uint64_t ask, OpenPaneAnswer answer);

// Binds `pane` to the token's agent; a token that is not registered changes nothing.
void agent_pane_bind(AgentBrowserState& state, std::string_view token, std::string_view pane);

// Records the terminal or chat session the token's agent runs in; an unknown token changes nothing.
void agent_browser_set_session(AgentBrowserState& state, std::string_view token, std::uint32_t session);

// Removes the token's entry and then its call lock, so the token is no longer accepted.
void agent_browser_unregister(AgentBrowserState& state, std::string_view token);

}  // namespace zolt::agent_browser
