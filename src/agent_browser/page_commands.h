// The page command layer of the agents' browser tools: DevTools-named methods carried to a Browser
// pane on the GTK main thread with a time limit, and the small page helpers every tool shares. Every
// function here blocks its caller and must never run on the GTK main thread itself (tests excepted).
// Failures are AppError::internal whose text() is the sentence the agent reads.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "browser/navigation.h"

namespace zolt::browser {
class PageLogStore;
}

namespace zolt::agent_browser {

// Limits of the main-thread calls, in seconds.
inline constexpr int kPaneCheckSeconds = 5;
inline constexpr int kPageCommandSeconds = 10;

// The object group under which element handles are asked for, released when an action is over.
inline constexpr std::string_view kAgentObjectGroup = "zoltmirva-agent";

inline constexpr std::string_view kPageTimedOut =
    "The page did not answer in time (a dialog of its own may be open: the user has to close it).";
inline constexpr std::string_view kNoPaneYet = "No page is open for you yet: open one with browser_navigate.";
inline constexpr std::string_view kPaneClosed = "Your Browser pane is closed. Open a page again with browser_navigate.";
inline constexpr std::string_view kPageClosed = "The Browser pane's page closed.";
inline constexpr std::string_view kStillLoadingNote = " The page it opened is still loading after 30 s.";

// The failure of a page helper: the agent's sentence as an Internal error.
AppError page_error(std::string text);

// Sends one DevTools-named method with its parameters (an object; {} when there are none) to the pane
// and answers its JSON result unchanged. "Page.captureScreenshot" is answered with {"data": base64}
// (PNG only when params.format is "png", else JPEG). Errors are rewritten for the agent: a time-out
// becomes kPageTimedOut, anything else gets " (DevTools METHOD PARAMS)" with the parameters cut to 300
// characters.
Result<Json> page_command(const std::string& pane, std::string_view method, Json params);

// The rewriting of a page command's error text (pure; page_command uses it).
std::string page_error_text(std::string_view error, std::string_view method, std::string_view params_json);

// Whether the pane still has its web view; any failure (no answer in 5 s) counts as false.
bool pane_alive(const std::string& pane);

// Loads an http(s) address, or goes back, forward, reloads or stops (5 s limit). The GTK side's own
// texts come back: "this Browser pane has no page", "only http and https addresses open here".
Result<void> pane_navigate(const std::string& pane, browser::PaneAction action, const std::optional<std::string>& url);

// The agent's pane id when it has one and its web view still exists; else kNoPaneYet or kPaneClosed.
Result<std::string> require_pane(const std::optional<std::string>& pane);

// Taken just before an action: the page log's sequence and the pane's navigation count.
struct PageMark {
  std::uint64_t log_sequence = 0;
  std::uint64_t generation = 0;
};

// The mark for the pane; kPageClosed when the pane has no navigation status. A null store reads as 0.
Result<PageMark> page_log_mark(const browser::PageLogStore* logs, const std::string& pane);

// The pauses of wait_after_action; the shipped values are the defaults, tests pass shorter ones.
struct WaitTimes {
  std::chrono::milliseconds first{150};
  std::chrono::milliseconds load_limit{30000};
  std::chrono::milliseconds poll{50};
  std::chrono::milliseconds last{250};
};

// After an action that may have navigated: waits for a load begun since `generation` to settle (at
// most 30 s). Answers kStillLoadingNote when it did not, else nothing.
std::optional<std::string> wait_after_action(const std::string& pane, std::uint64_t generation,
                                             const WaitTimes& times = {});

// Best effort: "DOM.enable" and "Overlay.enable"; failures are ignored.
void enable_dom_overlay(const std::string& pane);
// Best effort: releases the element handles of kAgentObjectGroup.
void release_elements(const std::string& pane);

// An element reference as the outline writes it (e42, 42, ref=e42, [ref=e42], [e42], e+42, with blanks
// around) to its number, above 0. Else the text quoted followed by " is not a ref: use one from the
// snapshot, like e42.".
Result<std::uint64_t> parse_ref(std::string_view text);

}  // namespace zolt::agent_browser
