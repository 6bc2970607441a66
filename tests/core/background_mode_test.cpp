// Background mode on a recording tray and window: the status line, the icon's menu, failures that leave
// nothing behind, the status thread and the ways back.
#include "core/background_mode.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "env_guard.h"
#include "platform/events.h"
#include "support/eventually.h"
#include "support/fake_tray.h"

namespace zolt::core {
namespace {

// Sets the two flags that the status line depends on and leaves the other fields at their
// defaults.
terminals::TerminalInfo terminal(bool agent, bool running) {
  terminals::TerminalInfo info;
  info.agent = agent;
  info.running = running;
  return info;
}

using test::eventually;

// Ended terminals are not counted, and the separate session number is added to the running agents:
// one running agent terminal and 2 sessions give "3 agents running". A group with a count of zero
// is left out of the text.
TEST(TrayStatusText, CountsRunningAgentsAndTerminals) {
  struct Case {
    std::vector<terminals::TerminalInfo> terminals;
    std::size_t sessions;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{}, 0, "ZOLTMIRVA: nothing running"},
      {{terminal(true, true), terminal(true, false)}, 0, "ZOLTMIRVA: 1 agent running"},
      {{terminal(true, true)}, 2, "ZOLTMIRVA: 3 agents running"},
      {{terminal(false, true)}, 0, "ZOLTMIRVA: 1 terminal running"},
      {{terminal(false, true), terminal(false, true), terminal(true, true)},
       0,
       "ZOLTMIRVA: 1 agent and 2 terminals running"},
      {{terminal(false, false), terminal(true, false)}, 0, "ZOLTMIRVA: nothing running"},
  };
  for (const auto& c : cases) EXPECT_EQ(tray_status_text(c.terminals, c.sessions), c.expected);
}

// Fixture that drives one BackgroundMode against a fake tray and window. Members are built in
// declaration order, so env saves the variable before the constructor clears it, and tray and
// window exist before mode takes them. The status text and the recorded events each have a mutex,
// since they can be touched from different threads.
class Background : public ::testing::Test {
 protected:
  Background() : env({"ZOLT_BACKGROUND"}) {
    ::unsetenv("ZOLT_BACKGROUND");
    // The emitter is global to the process and captures this fixture, so the destructor has to
    // take it out again.
    platform::set_event_emitter([this](std::string_view name, const Json& payload) {
      std::lock_guard lock(events_lock);
      events.emplace_back(std::string(name), payload);
    });
  }
  // Leaves background mode and waits for the status thread before the members go away, because the
  // status callback reads status and status_lock through this.
  ~Background() override {
    mode->leave();
    eventually([&] { return !mode->status_thread_running(); });
    platform::set_event_emitter(nullptr);
  }

  // Passes the two callbacks: the first hands out the current status text under its lock, the
  // second counts how often mode asks for a save.
  Result<void> to_background() {
    return mode->to_background(
        [this] {
          std::lock_guard lock(status_lock);
          return status;
        },
        [this] { ++saved; });
  }
  // Changes what the status callback answers from now on. The status thread picks it up by itself,
  // so a test has to wait for the effect.
  void set_status(std::string text) {
    std::lock_guard lock(status_lock);
    status = std::move(text);
  }

  test::EnvGuard env;
  std::shared_ptr<test::FakeTray> tray = std::make_shared<test::FakeTray>();
  std::shared_ptr<test::FakeWindow> window = std::make_shared<test::FakeWindow>();
  std::shared_ptr<BackgroundMode> mode = std::make_shared<BackgroundMode>(tray, window, 20);
  std::mutex status_lock;
  std::string status = "ZOLTMIRVA: nothing running";
  int saved = 0;
  std::mutex events_lock;
  std::vector<std::pair<std::string, Json>> events;
};

// Going to the background saves once, hides the window, creates the icon and starts the status
// thread. The menu holds a disabled status row, a separator, "open" and "quit", and the ids are
// what the menu handler receives.
TEST_F(Background, HidesTheWindowBehindAnIconWithTheStatusMenu) {
  EXPECT_FALSE(mode->in_background());
  ASSERT_TRUE(to_background().has_value());
  EXPECT_TRUE(mode->in_background());
  EXPECT_FALSE(window->visible);
  EXPECT_EQ(saved, 1);
  const auto icon = tray->icon("zolt-background");
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(icon->tooltip, "ZOLTMIRVA: nothing running");
  ASSERT_EQ(icon->menu.size(), 4u);
  EXPECT_EQ(icon->menu[0].id, "status");
  EXPECT_FALSE(icon->menu[0].enabled);
  EXPECT_TRUE(icon->menu[1].separator);
  EXPECT_EQ(icon->menu[2].id, "open");
  EXPECT_EQ(icon->menu[2].text, "Open ZOLTMIRVA");
  EXPECT_EQ(icon->menu[3].id, "quit");
  EXPECT_EQ(icon->menu[3].text, "Quit ZOLTMIRVA");
  EXPECT_TRUE(mode->status_thread_running());

  // Again while in background: the icon is kept and no second one is made.
  ASSERT_TRUE(to_background().has_value());
  // The fake tray logs its calls as text, so a second icon would show up as a second "create"
  // entry.
  const auto calls = tray->recorded();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "create zolt-background"), 1);
}

// Both failures must leave the window visible or untouched, the flag off and no thread running.
// The error text is a fixed beginning followed by the cause.
TEST_F(Background, NoWindowOrNoTrayChangesNothing) {
  window->present = false;
  auto no_window = to_background();
  ASSERT_FALSE(no_window.has_value());
  EXPECT_EQ(no_window.error().kind(), ErrorKind::Conflict);
  EXPECT_EQ(app_error_message(no_window.error()),
            "ZOLTMIRVA could not keep running in the background: window not found");
  // With no window the call has to fail before it reaches the tray: not even a create call is
  // recorded.
  EXPECT_TRUE(tray->recorded().empty());

  window->present = true;
  tray->create_error = "no system tray: libayatana-appindicator3 is not installed";
  auto no_tray = to_background();
  ASSERT_FALSE(no_tray.has_value());
  EXPECT_EQ(app_error_message(no_tray.error()),
            "ZOLTMIRVA could not keep running in the background: no system tray: libayatana-appindicator3 is not "
            "installed");
  EXPECT_TRUE(window->visible);
  EXPECT_FALSE(mode->in_background());
  EXPECT_FALSE(mode->status_thread_running());
}

// By the time hiding fails the icon may already exist, so the failure path has to take it away
// again. Otherwise an icon would stay behind while the window is still open.
TEST_F(Background, AFailedHideLeavesNeitherTheFlagNorTheIcon) {
  window->hide_error = "the window refused";
  auto hidden = to_background();
  ASSERT_FALSE(hidden.has_value());
  EXPECT_EQ(app_error_message(hidden.error()),
            "ZOLTMIRVA could not keep running in the background: the window refused");
  EXPECT_FALSE(mode->in_background());
  EXPECT_FALSE(tray->exists("zolt-background"));
  EXPECT_TRUE(window->visible);
  EXPECT_FALSE(mode->status_thread_running());

  // The next attempt starts from a clean state and succeeds.
  window->hide_error.clear();
  ASSERT_TRUE(to_background().has_value());
  EXPECT_TRUE(mode->in_background());
}

TEST_F(Background, TheStatusThreadTouchesTheTrayOnlyWhenTheTextChanges) {
  ASSERT_TRUE(to_background().has_value());
  // Leaves the thread time to look at the unchanged text. The log must still hold just the create
  // call, so an equal text may not cause a tray update.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(tray->recorded(), std::vector<std::string>{"create zolt-background"});

  set_status("ZOLTMIRVA: 1 terminal running");
  // The tooltip and the first menu row are read straight after this wait, so the tray must be
  // updated by the time last_status() gives the new text.
  ASSERT_TRUE(eventually([&] { return mode->last_status() == "ZOLTMIRVA: 1 terminal running"; }));
  EXPECT_EQ(tray->icon("zolt-background")->tooltip, "ZOLTMIRVA: 1 terminal running");
  EXPECT_EQ(tray->icon("zolt-background")->menu[0].text, "ZOLTMIRVA: 1 terminal running");

  mode->leave();
  ASSERT_TRUE(eventually([&] { return !mode->status_thread_running(); }));
}

TEST_F(Background, TheMenuAndTheIconLeadBack) {
  ASSERT_TRUE(to_background().has_value());
  // Copies the handlers, because going back removes the icon they belong to. The status row and an
  // event other than a left click must do nothing.
  auto on_menu = tray->icon("zolt-background")->on_menu;
  auto on_icon = tray->icon("zolt-background")->on_icon;
  on_menu("status");
  on_icon(platform::TrayIconEvent::Other);
  EXPECT_TRUE(mode->in_background());

  on_menu("open");
  EXPECT_FALSE(mode->in_background());
  EXPECT_TRUE(window->visible);
  EXPECT_FALSE(tray->exists("zolt-background"));
  // Records one entry for each time the window is shown, with true meaning that it also took the
  // focus.
  EXPECT_EQ(window->shown_with_focus, std::vector<bool>{true});

  ASSERT_TRUE(to_background().has_value());
  tray->icon("zolt-background")->on_icon(platform::TrayIconEvent::LeftClick);
  EXPECT_FALSE(mode->in_background());

  ::setenv("ZOLT_BACKGROUND", "1", 1);
  ASSERT_TRUE(to_background().has_value());
  tray->icon("zolt-background")->on_menu("quit");
  EXPECT_FALSE(mode->in_background());
  EXPECT_TRUE(window->visible);
  // One entry for each of the three ways back: "open" and the left click with focus, then "quit",
  // with ZOLT_BACKGROUND set to 1, without it.
  EXPECT_EQ(window->shown_with_focus, (std::vector<bool>{true, true, false}));
  std::lock_guard lock(events_lock);
  // Quitting from the menu brings the window back and sends a request event with a null payload.
  // The two earlier returns sent no event, so the count is 1.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "app-quit-requested");
  EXPECT_TRUE(events[0].second.is_null());
}

}  // namespace
}  // namespace zolt::core
