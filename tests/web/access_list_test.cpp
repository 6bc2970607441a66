/*
 * Tests which callers may run which commands. A check takes a command key and the calling page,
 * and answers nothing when the call may go ahead or the refusal text when it may not. The tests
 * vary one side at a time: first the command with the main page fixed, then the page's origin and
 * window. The last test inspects the built list itself.
 */
#include <gtest/gtest.h>

#include "web/access_list.h"

namespace zolt::web {
namespace {

const CallerPage kMainPage{true, "zolt://localhost/index.html", "main", "main"};

TEST(AccessList, GrantsTheTitleBarEventsAndFilePickers) {
  const auto list = InterfaceAccessList::build();
  for (const char* key : {"plugin:window|toggle_maximize", "plugin:window|minimize", "plugin:window|close",
                          "plugin:window|destroy", "plugin:window|start_dragging", "plugin:event|listen",
                          "plugin:dialog|open", "plugin:dialog|save", "plugin:menu|new", "plugin:tray|new",
                          "plugin:app|version"}) {
    EXPECT_EQ(list.check(key, kMainPage), std::nullopt) << key;
  }
}

TEST(AccessList, RefusesWhatIsNotGranted) {
  const auto list = InterfaceAccessList::build();
  // Grants are per operation: toggle_maximize is allowed above, but that opens neither maximize
  // nor unmaximize.
  for (const char* key : {"plugin:window|maximize", "plugin:window|unmaximize", "plugin:window|set_size",
                          "plugin:dialog|message", "plugin:updater|check", "plugin:updater|download_and_install"}) {
    EXPECT_EQ(list.check(key, kMainPage), std::string("Command ") + key + " not allowed by ACL");
  }
}

TEST(AccessList, OtherWindowsAndRemotePagesGetNothing) {
  const auto list = InterfaceAccessList::build();
  // Same address as the main page, so the window labels alone cause the refusal.
  const CallerPage other_window{true, "zolt://localhost/index.html", "pane", "pane"};
  EXPECT_TRUE(list.check("plugin:window|minimize", other_window));
  // The reverse case: the labels say main, but the page is not local, and that also shuts out app
  // commands.
  const CallerPage remote{false, "http://x.localhost:9000/", "main", "main"};
  EXPECT_EQ(list.check("plugin:app|version", remote), "Command plugin:app|version not allowed by ACL");
  EXPECT_EQ(list.check("fs_read_text", remote), "Command fs_read_text not allowed by ACL");
}

TEST(AccessList, AppCommandsOfLocalPagesAndTheChannelFetchPass) {
  const auto list = InterfaceAccessList::build();
  EXPECT_EQ(list.check("fs_read_text", kMainPage), std::nullopt);
  // The channel fetch passes even for a remote page with no labels.
  const CallerPage remote{false, "http://x.localhost:9000/", "", ""};
  EXPECT_EQ(list.check(kFetchChannelCommand, remote), std::nullopt);
}

TEST(AccessList, EveryKeyIsAPluginOperation) {
  const auto list = InterfaceAccessList::build();
  for (const auto& [key, grants] : list.allowed()) {
    EXPECT_TRUE(key.starts_with("plugin:")) << key;
    EXPECT_NE(key.find('|'), std::string::npos) << key;
    // A grant for a further window would fail here, so widening access has to be a deliberate
    // change to this test.
    for (const auto& grant : grants) EXPECT_EQ(grant.window_labels, std::vector<std::string>{"main"});
  }
}

}  // namespace
}  // namespace zolt::web
