// The tools that move the agent's pane between pages: browser_navigate (which asks the window for a
// pane when the agent has none) and browser_go.
#include <future>

#include "agent_browser/agent_browser_state.h"
#include "agent_browser/page_commands.h"
#include "agent_browser/reading_answer.h"
#include "agent_browser/tool_address.h"
#include "agent_browser/tool_arguments.h"
#include "agent_browser/tool_cases.h"
#include "base/json_member.h"
#include "browser/pane_status.h"
#include "core/app_state.h"
#include "platform/events.h"

namespace zolt::agent_browser {
namespace {

// Longest wait for the window's answer to an "open" ask. With kNewPaneWait and kLoadWait, one
// navigation that needs a pane can spend about 20 + 60 + 30 = 110 s in its waits, so the calling
// thread must be able to block that long.
constexpr auto kOpenAnswerWait = std::chrono::seconds(20);
constexpr auto kNewPaneWait = std::chrono::seconds(60);
constexpr auto kNewPanePoll = std::chrono::milliseconds(100);
// The sentences in tool_navigate and tool_go spell this out as "30 s"; change them together.
constexpr auto kLoadWait = std::chrono::seconds(30);
constexpr auto kLoadPoll = std::chrono::milliseconds(50);
// Extra pause after the load wait, whether or not the page settled, before the page is read for
// the answer.
constexpr auto kAfterLoad = std::chrono::milliseconds(250);

struct PaneInHand {
  std::string pane;
  // True when the window made a new pane for this ask, which then loads the address by itself;
  // false for a pane that still has to be sent there.
  bool created = false;
};

// The "agent-browser" event of kind "open"; its keys in byte order, as generic maps are written.
Json open_event(std::uint64_t ask, const BrowserToolCall& call, const std::string& url) {
  Json payload = Json::object();
  payload["ask"] = ask;
  payload["kind"] = "open";
  payload["name"] = call.name;
  payload["pane"] = optional_json(call.pane);
  payload["session"] = optional_json(call.session);
  payload["url"] = url;
  return payload;
}

// Asks the window for a pane and waits for it to exist; the pane is bound to the agent at once, so a
// later call finds it even when this one gives up waiting for its page.
std::expected<PaneInHand, std::string> open_pane_through_window(BrowserToolCall& call, const std::string& url) {
  if (!call.state) return std::unexpected("The ZOLTMIRVA window did not open a Browser pane in time.");
  AgentBrowserState& browser = *call.state->agent_browser;
  // Registered before the event goes out, so an answer that comes back at once already finds its
  // ask.
  auto [ask, answer] = open_ask_register(browser);
  platform::emit_event("agent-browser", open_event(ask, call, url));
  bool answered = false;
  try {
    answered = answer.wait_for(kOpenAnswerWait) == std::future_status::ready;
  } catch (const std::future_error&) {
    answered = false;
  }
  std::optional<OpenPaneAnswer> got;
  if (answered) {
    try {
      // A promise destroyed unanswered also makes the future ready, and get() then throws; `got`
      // stays empty and the call ends like a timeout.
      got = answer.get();
    } catch (const std::future_error&) {
      // The ask was dropped without an answer.
    }
  }
  if (!got) {
    open_ask_forget(browser, ask);
    return std::unexpected("The ZOLTMIRVA window did not open a Browser pane in time.");
  }
  // The window's own reason for refusing reaches the agent unchanged.
  if (got->error) return std::unexpected(*got->error);

  agent_pane_bind(browser, call.token, got->pane);
  call.pane = got->pane;
  const auto deadline = std::chrono::steady_clock::now() + kNewPaneWait;
  // The window's answer can come before the pane is alive, so this polls every 100 ms for up to 60
  // s. The pane is looked at before the clock, so one that is already alive costs no pause.
  while (!pane_alive(got->pane)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return std::unexpected("The Browser pane opened, but its page did not start in time.");
    }
    tool_pause(kNewPanePoll);
  }
  return PaneInHand{got->pane, got->created};
}

// Waits up to 30 s for a navigation begun after `generation` to settle; true when it did.
bool wait_for_load(browser::PaneStatus& status, std::uint64_t generation) {
  const auto deadline = std::chrono::steady_clock::now() + kLoadWait;
  bool settled = false;
  for (;;) {
    // Checked before the deadline, so a load that finishes during the last pause still counts as
    // settled.
    if (browser::pane_loaded_since(status, generation)) {
      settled = true;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    tool_pause(kLoadPoll);
  }
  tool_pause(kAfterLoad);
  return settled;
}

std::int64_t history_index(const Json& history) {
  const Json* index = json_member(history, "currentIndex");
  if (!index || !index->is_number_integer()) return 0;
  // An unsigned value above INT64_MAX would turn negative in the signed read below, so it counts
  // as 0, like a missing or non-integer index.
  if (index->is_number_unsigned() && index->get<std::uint64_t>() > std::uint64_t(INT64_MAX)) return 0;
  return index->get<std::int64_t>();
}

// A missing or non-array "entries" counts as 0, which makes tool_go refuse to go forward.
std::size_t history_length(const Json& history) {
  const Json* entries = json_member(history, "entries");
  return entries && entries->is_array() ? entries->size() : 0;
}

struct GoStep {
  browser::PaneAction action;
  const char* sentence;
};

std::optional<GoStep> go_step(const std::string& action) {
  if (action == "back") return GoStep{browser::PaneAction::Back, "Went back."};
  if (action == "forward") return GoStep{browser::PaneAction::Forward, "Went forward."};
  if (action == "reload") return GoStep{browser::PaneAction::Reload, "Reloaded the page."};
  return std::nullopt;
}

}  // namespace

// Reuses the agent's living pane or gets one through the window, sends it to the address unless it
// was just created for it, then waits for the load and answers with the page. A load that outlasts
// the wait is not an error: the agent gets the page as it stands, with a note.
ToolOutcome tool_navigate(BrowserToolCall& call, const Json& arguments) {
  const auto given = text_argument(arguments, "url");
  if (!given) return std::unexpected(missing_argument("url"));
  // Done before any pane is asked for, so an address that is refused opens nothing.
  const std::string url = TOOL_TRY(normalise_address(*given));

  PaneInHand target;
  // A pane that is bound but no longer alive is treated like none at all.
  if (call.pane && pane_alive(*call.pane)) {
    target = {*call.pane, false};
  } else {
    target = TOOL_TRY(open_pane_through_window(call, url));
  }
  // The pane can close between the check above and this lookup, hence the second test.
  const auto status = browser::pane_status_get(target.pane);
  if (!status) return std::unexpected(std::string(kPageClosed));
  // A created pane already loads the address: its first navigation counts from 0.
  const std::uint64_t generation = target.created ? 0 : browser::pane_status_generation(*status);
  emit_agent_browser_action(call, target.pane, "Opening " + url);
  // Also runs when the window answered with a pane it already had (`created` false); a new pane
  // would only load the same address twice.
  if (!target.created) TOOL_TRY(pane_navigate(target.pane, browser::PaneAction::Navigate, url));
  const bool settled = wait_for_load(*status, generation);
  std::string sentence = "Opened " + url + ".";
  if (!settled) sentence += " It is still loading after 30 s.";
  return answer_with_page(call, target.pane, sentence, std::nullopt, kActionLines, kActionBytes);
}

// Unlike tool_navigate, this never asks for a pane: without one the call fails at once.
ToolOutcome tool_go(BrowserToolCall& call, const Json& arguments) {
  const std::string pane = TOOL_TRY(require_pane(call.pane));
  const auto action = text_argument(arguments, "action");
  if (!action) return std::unexpected(missing_argument("action"));
  const auto step = go_step(*action);
  if (!step) return std::unexpected(quote_escaped(*action) + " is not back, forward or reload.");

  // Back and forward are checked against the history first, so the agent gets a clear sentence
  // instead of a wait for a navigation that cannot happen. Reload needs no neighbour entry.
  if (step->action != browser::PaneAction::Reload) {
    const Json history = TOOL_TRY(page_command(pane, "Page.getNavigationHistory", Json::object()));
    const std::int64_t index = history_index(history);
    if (step->action == browser::PaneAction::Back && index < 1) {
      return std::unexpected("There is no page before this one.");
    }
    // The index counts from 0: with 3 entries, index 2 gives 3 >= 3 and is refused, while index 1
    // gives 2 >= 3 and goes on.
    if (step->action == browser::PaneAction::Forward && index + 1 >= static_cast<std::int64_t>(history_length(history))) {
      return std::unexpected("There is no page after this one.");
    }
  }
  const auto status = browser::pane_status_get(pane);
  if (!status) return std::unexpected(std::string(kPageClosed));
  // Taken before pane_navigate, because wait_for_load looks for a load after this number; read
  // later, it could already include the new load.
  const std::uint64_t generation = browser::pane_status_generation(*status);
  std::string shown = step->sentence;
  // Drops the full stop for the action shown to the user: "Went back." becomes "Went back". Every
  // sentence in go_step must therefore end in one.
  shown.pop_back();
  emit_agent_browser_action(call, pane, shown);
  TOOL_TRY(pane_navigate(pane, step->action, std::nullopt));
  std::string sentence = step->sentence;
  if (!wait_for_load(*status, generation)) sentence += " The page is still loading after 30 s.";
  return answer_with_page(call, pane, sentence, std::nullopt, kActionLines, kActionBytes);
}

}  // namespace zolt::agent_browser
