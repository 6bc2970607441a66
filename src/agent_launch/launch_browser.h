// The browser tools in an agent launch: registering the agent before its program starts, the token in
// its environment, and the registration's end when the start fails or the agent's terminal or session
// ends (so a token never outlives the agent that was given it).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent_browser/agent_browser_state.h"
#include "agent_browser/registration.h"

namespace zolt {
struct AppState;
}

namespace zolt::agent_launch {

class BrowserToolsLaunch {
 public:
  // Registers the agent (terminal launches pass false for `auto_approve`, chat sessions true); nothing is
  // registered when the agent gets no browser tools.
  BrowserToolsLaunch(AppState& state, const std::string& agent_id, const std::string& agent_name, bool auto_approve);
  // Ends the registration unless started() was called: a launch that did not get that far failed.
  ~BrowserToolsLaunch();
  BrowserToolsLaunch(const BrowserToolsLaunch&) = delete;
  BrowserToolsLaunch& operator=(const BrowserToolsLaunch&) = delete;

  // The arguments for the agent's command line (none without a registration).
  const std::vector<std::string>& args() const;
  // The environment change: ZOLT_BROWSER_TOKEN set to the token, or removed without a registration.
  std::pair<std::string, std::optional<std::string>> env_change() const;

  // The agent's program started in the terminal or chat session `session`.
  void started(std::uint32_t session);
  // What the terminal's or session's end calls: revokes the token. Safe to call after the state is gone.
  std::function<void()> revoke_on_end() const;

 private:
  std::shared_ptr<agent_browser::AgentBrowserState> m_browser;
  std::optional<agent_browser::BrowserRegistration> m_registration;
  bool m_started = false;
};

}  // namespace zolt::agent_launch
