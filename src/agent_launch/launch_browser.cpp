/*
 * Ties an agent's browser registration to the course of its launch. Construction registers, the
 * arguments and environment change pass the registration to the program, and destruction withdraws
 * it unless started() was called. From then on the callback from revoke_on_end() is what ends it,
 * so the caller must attach that to the terminal or session.
 */
#include "agent_launch/launch_browser.h"

#include <memory>

#include "agent_browser/agent_browser_state.h"
#include "core/app_state.h"

namespace zolt::agent_launch {

namespace {

// Lives as long as the program, so args() can return a reference even without a registration.
const std::vector<std::string> kNoArgs;

}  // namespace

BrowserToolsLaunch::BrowserToolsLaunch(AppState& state, const std::string& agent_id, const std::string& agent_name,
                                       bool auto_approve)
    : m_browser(state.agent_browser),
      m_registration(agent_browser::agent_browser_register(state, agent_id, agent_name, auto_approve)) {}

BrowserToolsLaunch::~BrowserToolsLaunch() {
  if (m_registration && !m_started) agent_browser::agent_browser_unregister(*m_browser, m_registration->token);
}

const std::vector<std::string>& BrowserToolsLaunch::args() const {
  return m_registration ? m_registration->args : kNoArgs;
}

std::pair<std::string, std::optional<std::string>> BrowserToolsLaunch::env_change() const {
  std::optional<std::string> token;
  if (m_registration) token = m_registration->token;
  return {std::string(agent_browser::kBrowserTokenVariable), std::move(token)};
}

void BrowserToolsLaunch::started(std::uint32_t session) {
  if (!m_registration) return;
  m_started = true;
  agent_browser::agent_browser_set_session(*m_browser, m_registration->token, session);
}

std::function<void()> BrowserToolsLaunch::revoke_on_end() const {
  if (!m_registration) return [] {};
  // Captures a copy of the token and a weak pointer, not this object: the callback may outlive the
  // launch and does not keep the browser state alive.
  return [weak = std::weak_ptr<agent_browser::AgentBrowserState>(m_browser), token = m_registration->token] {
    if (auto browser = weak.lock()) agent_browser::agent_browser_unregister(*browser, token);
  };
}

}  // namespace zolt::agent_launch
