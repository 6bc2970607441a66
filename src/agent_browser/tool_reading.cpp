// The tools that only read the page: browser_snapshot, browser_screenshot, browser_console, browser_wait.
#include <fmt/format.h>

#include <thread>

#include "agent_browser/agent_browser_state.h"
#include "agent_browser/page_commands.h"
#include "agent_browser/reading_answer.h"
#include "agent_browser/reading_outline.h"
#include "agent_browser/reading_page_log.h"
#include "agent_browser/tool_arguments.h"
#include "agent_browser/tool_cases.h"
#include "agent_browser/tool_runner.h"
#include "agent_browser/tool_wait_rules.h"
#include "base/json_member.h"
#include "browser/page_picture.h"
#include "browser/pane_state.h"
#include "core/app_state.h"

namespace zolt::agent_browser {
namespace {

// Passed to browser_capture as its time limit, in seconds.
constexpr int kScreenshotSeconds = 15;
constexpr auto kWaitPoll = std::chrono::milliseconds(250);

// What the page's body shows as text; a page without a body reads as empty.
std::expected<std::string, std::string> page_text(const std::string& pane) {
  Json params = Json::object();
  params["expression"] = "document.body ? document.body.innerText : ''";
  // Asks for the string itself in the answer, which is read below at result.value.
  params["returnByValue"] = true;
  const Json answer = TOOL_TRY(page_command(pane, "Runtime.evaluate", std::move(params)));
  const Json* result = json_member(answer, "result");
  const Json* value = result ? json_member(*result, "value") : nullptr;
  // An answer without a string value reads as an empty page, not as an error; only a failed
  // command is one.
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

}  // namespace

// Blocks the calling thread. It stands outside the unnamed namespace because the navigation tools
// pause with it too.
void tool_pause(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

ToolOutcome tool_snapshot(BrowserToolCall& call, const Json& arguments) {
  const std::string pane = TOOL_TRY(require_pane(call.pane));
  const auto ref = text_argument(arguments, "ref");
  // A missing or blank "ref" means the whole page; otherwise only the part under that reference is
  // read, within the same line and byte limits.
  if (!ref || is_blank(*ref)) {
    return answer_with_page(call, pane, "Read the page as it is now.", std::nullopt, kSnapshotLines, kSnapshotBytes);
  }
  const std::uint64_t number = TOOL_TRY(parse_ref(*ref));
  const PageOutline outline = TOOL_TRY(read_page_outline(pane, number, kSnapshotLines, kSnapshotBytes));
  // For ref number 12 on a page titled "Home" the heading starts "Part e12 of Home"; an untitled
  // page is called "the page".
  std::string text = fmt::format("Part e{} of {} ({}):\n", number, outline.title.empty() ? "the page" : outline.title,
                                 outline.url);
  text += outline.text;
  if (outline.lines_left_out != 0) {
    text += fmt::format("\u2026 {} more lines are left out: read a smaller part.\n", outline.lines_left_out);
  }
  return ToolContent{text_block(std::move(text))};
}

ToolOutcome tool_screenshot(BrowserToolCall& call, const Json&) {
  const std::string pane = TOOL_TRY(require_pane(call.pane));
  // The mode must stay a JPEG one: image_block below is given no type and labels the data
  // image/jpeg by default.
  std::string picture = TOOL_TRY(browser::browser_capture(pane, browser::PictureMode::CssJpeg, kScreenshotSeconds));
  // Looked up after the capture and only for the address in the sentence; a pane without state
  // still returns its picture.
  const auto state = browser::browser_pane_state(pane);
  const std::string url = state ? state->url : std::string();
  return ToolContent{image_block(std::move(picture)), text_block("The page " + url + " as the Browser pane shows it.")};
}

ToolOutcome tool_console(BrowserToolCall& call, const Json& arguments) {
  const std::string pane = TOOL_TRY(require_pane(call.pane));
  const bool all = flag_argument(arguments, "all").value_or(false);
  std::string report;
  if (call.state && call.state->page_logs) {
    // Mark 0 and no mark are different requests: 0 takes the log from its start, while no mark
    // leaves the starting point to page_errors_report.
    const auto mark = all ? std::optional<std::uint64_t>(0) : std::nullopt;
    report = page_errors_report(*call.state->page_logs, pane, mark, kAllLogLines);
  }
  if (report.empty()) report = "The page reported no errors, warnings or failed requests.";
  return ToolContent{text_block(std::move(report))};
}

ToolOutcome tool_wait(BrowserToolCall& call, const Json& arguments) {
  const std::string pane = TOOL_TRY(require_pane(call.pane));
  const WaitGoal goal = wait_goal(arguments);
  // Taken before the wait begins, so the answer can tell what the page logged during the wait from
  // what was there before.
  const PageMark mark = TOOL_TRY(page_log_mark(call.state ? call.state->page_logs.get() : nullptr, pane));
  // Fractions of a second are kept and fractions of a millisecond cut off: 1.5 s gives 1500 ms.
  // The goal is already clamped to 0 .. 30, so the cast cannot overflow.
  const auto duration = std::chrono::milliseconds(static_cast<std::int64_t>(goal.seconds * 1000));
  if (!goal.looks_at_page()) {
    tool_pause(duration);
    return answer_with_page(call, pane, "Waited " + seconds_text(goal.seconds) + " s.", mark.log_sequence,
                            kActionLines, kActionBytes);
  }
  const auto deadline = std::chrono::steady_clock::now() + duration;
  for (;;) {
    // The text is read before the clock is checked, so even a wait of 0 s looks once. Time spent
    // reading counts too: a 1 s wait makes at most about five looks, 250 ms apart.
    const std::string text = TOOL_TRY(page_text(pane));
    if (auto sentence = wait_satisfied(goal, text)) {
      return answer_with_page(call, pane, *sentence, mark.log_sequence, kActionLines, kActionBytes);
    }
    // The error is composed from the last text read, the same one that just failed the goal.
    if (std::chrono::steady_clock::now() >= deadline) return std::unexpected(wait_timed_out(goal, text));
    tool_pause(kWaitPoll);
  }
}

}  // namespace zolt::agent_browser
