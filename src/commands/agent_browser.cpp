// The agent-browser commands of the interface: which panes agents use, taking a pane back from its
// agent (and giving it back), and answering an agent's request to open a pane.
#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "agent_browser/agent_browser_state.h"
#include "base/app_error.h"
#include "base/code_points.h"
#include "commands/registry.h"
#include "core/command_binding.h"
#include "platform/events.h"
#include "store/audit.h"

namespace zolt::commands {

namespace {

using agent_browser::AgentBrowserState;

// The error text is cut to this limit, while a pane id over its own limit is refused, because a
// shortened id would name another pane.
constexpr std::size_t kAnswerErrorCharacters = 300;
constexpr std::size_t kPaneIdLimit = 200;

Json agent_browser_panes(AppState& state) {
  AgentBrowserState& browser = *state.agent_browser;
  std::vector<agent_browser::AgentBrowserEntry> users;
  {
    std::lock_guard lock(browser.registry_lock);
    for (const auto& [token, entry] : browser.registry) {
      // Entries without a pane are left out, which is what lets the sort and the record below
      // dereference it unchecked.
      if (entry.pane) users.push_back(entry);
    }
  }
  // The entries are copies, so sorting and building the answer need no lock. Several entries may
  // share a pane; the stable sort keeps those in registry order.
  std::stable_sort(users.begin(), users.end(), [](const auto& a, const auto& b) { return *a.pane < *b.pane; });
  Json records = Json::array();
  for (const auto& entry : users) {
    Json record = Json::object();
    record["pane"] = *entry.pane;
    record["session"] = optional_json(entry.session);
    record["name"] = entry.name;
    record["stopped"] = entry.stopped;
    records.push_back(std::move(record));
  }
  return records;
}

Json agent_browser_stop(AppState& state, std::string pane, bool stopped) {
  AgentBrowserState& browser = *state.agent_browser;
  bool found = false;
  {
    std::lock_guard lock(browser.registry_lock);
    for (auto& [token, entry] : browser.registry) {
      // An entry without a pane compares unequal to every string, even an empty one. The loop does
      // not stop at the first match, so all entries on the pane change together.
      if (entry.pane != pane) continue;
      entry.stopped = stopped;
      found = true;
    }
  }
  // An unknown pane leaves no audit record and sends no event; the caller just gets false.
  if (!found) return false;
  if (state.db) {
    store::audit_record(*state.db, "browser.agent", pane,
                        stopped ? "the user took the pane back" : "the user gave the pane back to its agent");
  }
  // Sent after the registry lock is released, and also when there is no database to record the
  // change in.
  Json event = Json::object();
  event["kind"] = "stopped";
  event["pane"] = pane;
  event["stopped"] = stopped;
  platform::emit_event("agent-browser", event);
  return true;
}

Result<Json> agent_browser_answer(AppState& state, std::uint64_t ask, std::optional<std::string> pane,
                                  std::optional<bool> created, std::optional<std::string> error) {
  agent_browser::OpenPaneAnswer answer;
  // An error takes precedence over a pane given with it, and even an empty error string counts as
  // one.
  if (error) {
    answer.error = agent_browser::first_characters(*error, kAnswerErrorCharacters);
  } else if (pane && !base::trim_unicode_white_space(*pane).empty() && pane->size() <= kPaneIdLimit) {
    // Trimming only serves the blank test; the id is passed on exactly as given. Its limit counts
    // bytes and is inclusive, so 200 bytes still pass.
    answer.pane = *pane;
    answer.created = created.value_or(false);
  } else {
    return std::unexpected(AppError::invalid_input("an answer names a pane or an error"));
  }
  return Json(agent_browser::open_ask_answer(*state.agent_browser, ask, std::move(answer)));
}

}  // namespace

// The names in each list stand in the order of the handler's parameters after the state, so a
// parameter added or moved there needs the same change here.
void register_agent_browser_commands(core::CommandTable& table) {
  using core::bind_command;
  using core::CommandMode;
  table.add(bind_command("agent_browser_panes", CommandMode::Task, {}, &agent_browser_panes));
  table.add(bind_command("agent_browser_stop", CommandMode::Task, {"pane", "stopped"}, &agent_browser_stop));
  table.add(bind_command("agent_browser_answer", CommandMode::Task, {"ask", "pane", "created", "error"},
                         &agent_browser_answer));
}

}  // namespace zolt::commands
