// The Browser pane commands: open, close, place, inspect, focus, pictures, navigation, keys and text,
// application shortcuts and reset. Each hands its step to the GTK main thread and waits with a limit.
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "browser/app_shortcuts.h"
#include "browser/gui_call.h"
#include "browser/key_input.h"
#include "browser/navigation.h"
#include "browser/page_picture.h"
#include "browser/pane_state.h"
#include "browser/pane_table.h"
#include "browser/pane_view.h"
#include "browser/placement.h"
#include "commands/registry.h"
#include "core/command_binding.h"

namespace zolt::commands {

namespace {

using browser::GuiAnswer;

// An absent and an empty profile both mean the default one. The agents' profile is accepted by its
// name, and other text is refused here, before a view is asked for.
Result<std::string> profile_name(const std::optional<std::string>& profile) {
  if (!profile || profile->empty()) return std::string(browser::kDefaultProfile);
  if (*profile == browser::kAgentsProfile) return *profile;
  return std::unexpected(AppError::invalid_input("no browser profile " + *profile));
}

// Works only because there are two profiles: a request for the agents' profile that meets a
// conflict must have met the default one, and the other way round. A third profile would need the
// real owner's name from the view instead.
std::string other_profile(const std::string& profile) {
  return std::string(profile == browser::kAgentsProfile ? browser::kDefaultProfile : browser::kAgentsProfile);
}

// The GUI step reports a pane that already belongs to the other profile as a normal ViewMade
// value, not as an error. It is turned into a conflict here, where both profile names are known
// for the text.
Result<void> browser_open(AppState& state, std::string pane, std::optional<std::string> profile) {
  browser::PaneViewRequest request;
  request.pane = pane;
  request.profile = TRY(profile_name(profile));
  request.browser_folder = state.data_dir + "/browser";
  // With a data folder of its own (tests, portable use) downloads stay inside it.
  if (std::getenv("ZOLT_DATA_DIR")) request.downloads_folder = state.data_dir + "/downloads";
  request.page_logs = state.page_logs;
  // The request is captured by copy, so the step on the main thread does not depend on this
  // function's locals. The limit of 30 is the longest in these commands.
  const auto made = TRY(browser::run_on_gui_thread_now<browser::ViewMade>(
      [request] { return browser::create_browser_view(request); }, 30, "the browser could not start"));
  if (made == browser::ViewMade::OtherProfile) {
    return std::unexpected(AppError::conflict(
        browser::profile_conflict_text(pane, other_profile(request.profile), request.profile)));
  }
  return {};
}

Result<void> browser_close(AppState& state, std::string pane) {
  // The log store and the pane name are copied into the step. Captured by reference they would
  // dangle if the step still ran after the wait had ended and this function had returned.
  return browser::run_on_gui_thread_now<void>(
      [logs = state.page_logs, pane]() -> GuiAnswer<void> {
        browser::close_browser_pane(logs, pane);
        return {};
      },
      5, "the page could not close");
}

Result<bool> browser_place(std::string pane, browser::Placement at) {
  // Checked on the calling thread, so a placement out of range is invalid input and never reaches
  // the main thread.
  if (!browser::placement_in_range(at)) {
    return std::unexpected(AppError::invalid_input(std::string(browser::kNoPlaceText)));
  }
  // The bool is the answer of apply_placement, passed on unchanged; a failure to run the step
  // comes back as an error instead.
  return browser::run_on_gui_thread_now<bool>([pane, at] { return browser::apply_placement(pane, at); }, 5,
                                              "the page could not be placed");
}

Result<Json> browser_inspect(std::string pane) {
  auto state = browser::browser_pane_state(pane);
  // The browser's plain error text is wrapped as an internal error with a fixed lead-in; the
  // picture commands below do the same.
  if (!state) return std::unexpected(AppError::internal("the page could not be read: " + state.error()));
  return browser::pane_state_json(*state);
}

Result<void> browser_focus(std::optional<std::string> pane) {
  return browser::run_on_gui_thread_now<void>([pane] { return browser::focus_pane(pane); }, 5,
                                              "the keyboard could not move");
}

// Differs from browser_still in the picture mode and in the limit: a CssPng picture may take 15, a
// DeviceJpeg one only 5.
Result<std::string> browser_screenshot(std::string pane) {
  auto picture = browser::browser_capture(pane, browser::PictureMode::CssPng, 15);
  if (!picture) return std::unexpected(AppError::internal("the screenshot failed: " + picture.error()));
  // Moves the picture's text out of the result, which is not used again, instead of copying a
  // possibly large string.
  return std::move(*picture);
}

Result<std::string> browser_still(std::string pane) {
  auto picture = browser::browser_capture(pane, browser::PictureMode::DeviceJpeg, 5);
  if (!picture) return std::unexpected(AppError::internal("the page could not be pictured: " + picture.error()));
  return std::move(*picture);
}

Result<void> browser_go(std::string pane, browser::PaneActionArg action, std::optional<std::string> url) {
  auto done = browser::browser_pane_go(pane, action.value, url);
  // A failed step here counts as the caller's bad input, not as an internal error as in
  // browser_inspect.
  if (!done) return std::unexpected(AppError::invalid_input(done.error()));
  return {};
}

// Used twice in browser_press_key: as the lead-in when the key has no events, and as the text for
// the failed main-thread step.
constexpr std::string_view kKeyFailed = "the key did not reach the page";

// Both events are made before the main thread is involved, so a key that cannot be turned into
// events fails without touching the page.
Result<void> browser_press_key(std::string pane, std::string key) {
  auto events = browser::voice_key_events(key);
  if (!events) return std::unexpected(AppError::internal(std::string(kKeyFailed) + ": " + events.error()));
  return browser::run_on_gui_thread_now<void>(
      [pane, down = events->first, up = events->second]() -> GuiAnswer<void> {
        // The look-up belongs inside the step: the pane may have been closed between the call and
        // the moment the main thread gets to it.
        auto entry = browser::find_pane(pane);
        if (!entry) return std::unexpected(entry.error());
        auto view = (*entry)->web_view;
        // Down and up go out in one step and in this order. If the down event fails, the up event
        // is not sent and the first error is the answer.
        if (auto pressed = browser::dispatch_key_event(view.get(), down); !pressed) return pressed;
        return browser::dispatch_key_event(view.get(), up);
      },
      5, kKeyFailed);
}

Result<void> browser_insert_text(std::string pane, std::string text) {
  return browser::run_on_gui_thread_now<void>(
      [pane, text]() -> GuiAnswer<void> {
        auto entry = browser::find_pane(pane);
        if (!entry) return std::unexpected(entry.error());
        auto view = (*entry)->web_view;
        // Success means that the pane was found and the insertion was called; no answer from the
        // page is read here.
        browser::insert_text(view.get(), text);
        return {};
      },
      5, "the text did not reach the page");
}

// Shared by browser_app_keys and browser_reset, so both hand over the shortcuts on the main thread
// with the same limit and error text.
Result<void> replace_shortcuts(const std::vector<std::string>& keys) {
  return browser::run_on_gui_thread_now<void>(
      [keys]() -> GuiAnswer<void> {
        browser::replace_app_shortcuts(keys);
        return {};
      },
      5, "the Browser panes could not take the shortcuts");
}

Result<void> browser_app_keys(std::vector<std::string> keys) { return replace_shortcuts(keys); }

// The panes close first, and a failure there returns before the shortcuts are touched. If the
// second step fails, the panes are already closed, so an error does not mean that nothing changed.
// Closing them all gets 15, against 5 for a single pane.
Result<void> browser_reset(AppState& state, std::vector<std::string> keys) {
  TRY(browser::run_on_gui_thread_now<void>(
      [logs = state.page_logs]() -> GuiAnswer<void> {
        browser::close_all_panes(logs);
        return {};
      },
      15, "the Browser panes could not close"));
  return replace_shortcuts(keys);
}

}  // namespace

// Handlers that need the data folder or the page logs take AppState& first; it is supplied by the
// binding and has no name in these lists.
void register_browser_commands(core::CommandTable& table) {
  using core::bind_command;
  using core::CommandMode;
  table.add(bind_command("browser_open", CommandMode::Task, {"pane", "profile"}, &browser_open));
  table.add(bind_command("browser_close", CommandMode::Task, {"pane"}, &browser_close));
  table.add(bind_command("browser_place", CommandMode::Task, {"pane", "at"}, &browser_place));
  table.add(bind_command("browser_inspect", CommandMode::Task, {"pane"}, &browser_inspect));
  table.add(bind_command("browser_focus", CommandMode::Task, {"pane"}, &browser_focus));
  table.add(bind_command("browser_screenshot", CommandMode::Task, {"pane"}, &browser_screenshot));
  table.add(bind_command("browser_still", CommandMode::Task, {"pane"}, &browser_still));
  table.add(bind_command("browser_go", CommandMode::Task, {"pane", "action", "url"}, &browser_go));
  table.add(bind_command("browser_press_key", CommandMode::Task, {"pane", "key"}, &browser_press_key));
  table.add(bind_command("browser_insert_text", CommandMode::Task, {"pane", "text"}, &browser_insert_text));
  table.add(bind_command("browser_app_keys", CommandMode::Task, {"keys"}, &browser_app_keys));
  table.add(bind_command("browser_reset", CommandMode::Task, {"keys"}, &browser_reset));
}

}  // namespace zolt::commands
