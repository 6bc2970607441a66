// app_to_background and app_in_background through the command table, on a recording tray and window.
#include <gtest/gtest.h>

#include "core/background_mode.h"
#include "store_fixture.h"
#include "support/fake_tray.h"

namespace zolt::test {
namespace {

// Each test gets its own BackgroundMode, installed as the app-wide one for the commands to find.
// The mode it displaces is kept and put back at the end, so nothing carries over to the next test.
class BackgroundCommands : public StoreCommandTest {
 protected:
  BackgroundCommands() { previous = core::set_app_background(mode); }
  ~BackgroundCommands() override {
    // The mode leaves the background while its tray and window are still alive, since members are
    // destroyed only after this body has run.
    mode->leave();
    core::set_app_background(previous);
  }

  std::shared_ptr<FakeTray> tray = std::make_shared<FakeTray>();
  std::shared_ptr<FakeWindow> window = std::make_shared<FakeWindow>();
  std::shared_ptr<core::BackgroundMode> mode = std::make_shared<core::BackgroundMode>(tray, window, 20);
  std::shared_ptr<core::BackgroundMode> previous;
};

TEST_F(BackgroundCommands, GoesToTheBackgroundAndSaysSo) {
  EXPECT_EQ(ok("app_in_background", Json::object()), Json(false));
  EXPECT_EQ(ok("app_to_background", Json::object()), Json());
  EXPECT_EQ(ok("app_in_background", Json::object()), Json(true));
  EXPECT_EQ(tray->icon("zolt-background")->tooltip, "ZOLTMIRVA: nothing running");
  EXPECT_FALSE(window->visible);
}

// A hide that fails must undo the whole step: the mode still answers false and no tray icon
// remains.
TEST_F(BackgroundCommands, AFailedHideAnswersAConflictAndLeavesNothingSet) {
  window->hide_error = "hidden windows are not allowed here";
  EXPECT_EQ(
      err("app_to_background", Json::object()),
      error("Conflict", "ZOLTMIRVA could not keep running in the background: hidden windows are not allowed here"));
  EXPECT_EQ(ok("app_in_background", Json::object()), Json(false));
  EXPECT_FALSE(tray->exists("zolt-background"));
}

}  // namespace
}  // namespace zolt::test
