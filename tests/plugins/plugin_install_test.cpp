/*
 * Runs the install, uninstall and list commands for plugins against real temporary folders. Source
 * folders are prepared under source, commands go through the harness, and the results are checked
 * on disk, in the reply, in the audit rows and in the emitted events. Much of the weight lies on
 * links, refused input and leftovers, where a mistake could delete a user's own files or leave
 * half an install behind. The event emitter is global, so the fixture sets it up and takes it down
 * around each test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/events.h"
#include "support/command_harness.h"
#include "support/temp_dir.h"

namespace zolt {
namespace {

namespace fs = std::filesystem;

// Both values are pasted in without JSON escaping, so they must not contain quotes, backslashes or
// control characters.
std::string manifest_text(const std::string& id, const std::string& version = "1.0") {
  return R"({"id": ")" + id + R"(", "name": "Demo", "version": ")" + version + R"("})";
}

// Plugin commands called through the dispatcher, with their audit rows and events.
class PluginCommandsTest : public ::testing::Test {
 protected:
  PluginCommandsTest() {
    // The callback captures this fixture, so it must not outlive it. Each event is stored as name,
    // colon and payload, for example "plugins-changed:null".
    platform::set_event_emitter([this](std::string_view name, const Json& payload) {
      std::lock_guard lock(m_events_lock);
      m_events.push_back(std::string(name) + ":" + payload.dump());
    });
    plugins = harness.state->plugins.plugins;
  }
  // The destructor body runs before the members are destroyed, so the emitter is gone before the
  // lock and the list it uses.
  ~PluginCommandsTest() override { platform::set_event_emitter(nullptr); }

  std::vector<std::string> take_events() {
    std::lock_guard lock(m_events_lock);
    // Hands over the list and leaves an empty one, so each call returns only the events since the
    // call before.
    return std::exchange(m_events, {});
  }

  std::vector<std::string> listed_ids() {
    std::vector<std::string> ids;
    for (const auto& plugin : harness.ok("plugins_list")) ids.push_back(plugin["id"]);
    return ids;
  }

  test::CommandHarness harness;
  test::TempDir source;
  std::string plugins;

 private:
  // Guards m_events, so that an event emitted on another thread cannot collide with take_events.
  std::mutex m_events_lock;
  std::vector<std::string> m_events;
};

TEST_F(PluginCommandsTest, InstallCopiesUnderTheManifestIdAndReplacesWhole) {
  EXPECT_EQ(harness.ok("plugins_list"), Json::array());
  // Listing works without the plugins folder and does not create it.
  EXPECT_FALSE(fs::exists(plugins));

  source.write("stuff/zoltmirva-plugin.json", manifest_text("my-plugin"));
  source.write("stuff/old.txt", "only in the first version");
  source.write("stuff/a/b/c.txt", "deep");
  // An empty folder in the source is not carried over, as the check for it after the install
  // shows, while a/b is created because it holds a file.
  fs::create_directories(source / "stuff/empty");
  const Json first = harness.ok("plugin_install", {{"path", source / "stuff"}});
  // fs::canonical needs an existing path, so this can only run after the install has created the
  // folder. The last part comes from the manifest id, not from the source folder's name "stuff".
  const std::string target = fs::canonical(plugins).string() + "/my-plugin";
  EXPECT_EQ(first["id"], "my-plugin");
  EXPECT_EQ(first["path"], target);
  EXPECT_EQ(first["manifest"]["version"], "1.0");
  EXPECT_EQ(first["error"], Json());
  EXPECT_TRUE(fs::exists(target + "/a/b/c.txt"));
  EXPECT_FALSE(fs::exists(target + "/empty"));
  EXPECT_EQ(take_events(), std::vector<std::string>{"plugins-changed:null"});

  // Gone from the source before the second install, so the file would survive in the target only
  // if the new copy were merged into the old one.
  fs::remove(source / "stuff/old.txt");
  source.write("stuff/zoltmirva-plugin.json", manifest_text("my-plugin", "2.0"));
  harness.ok("plugin_install", {{"path", source / "stuff"}});
  EXPECT_FALSE(fs::exists(target + "/old.txt"));
  // No staging or old folder stays behind.
  std::vector<std::string> entries;
  for (const auto& entry : fs::directory_iterator(plugins)) entries.push_back(entry.path().filename().string());
  EXPECT_EQ(entries, std::vector<std::string>{"my-plugin"});
  EXPECT_EQ(harness.audit_rows(),
            (std::vector<std::string>{"plugin.install|my-plugin|1.0", "plugin.install|my-plugin|2.0"}));
}

TEST_F(PluginCommandsTest, InstallOverALinkedEarlierInstallRemovesTheLinkNotItsTarget) {
  // An earlier "installation" that is a link to the user's own working folder.
  source.write("work/zoltmirva-plugin.json", manifest_text("linked"));
  source.write("work/precious.txt", "the user's own file");
  fs::create_directories(plugins);
  // Deleting through this link would empty the user's folder. The install has to remove the link
  // itself and put a real folder in its place.
  fs::create_directory_symlink(source / "work", plugins + "/linked");
  source.write("new/zoltmirva-plugin.json", manifest_text("linked", "2.0"));

  harness.ok("plugin_install", {{"path", source / "new"}});
  EXPECT_TRUE(fs::exists(source / "work/precious.txt"));
  EXPECT_FALSE(fs::is_symlink(plugins + "/linked"));
  EXPECT_TRUE(fs::exists(plugins + "/linked/zoltmirva-plugin.json"));
  EXPECT_FALSE(fs::exists(plugins + "/linked/precious.txt"));

  // Uninstalling a link likewise removes only the link.
  fs::create_directory_symlink(source / "work", plugins + "/other");
  harness.ok("plugin_uninstall", {{"id", "other"}});
  // fs::exists follows links, and the target still exists, so a link left behind would be noticed
  // here.
  EXPECT_FALSE(fs::exists(plugins + "/other"));
  EXPECT_TRUE(fs::exists(source / "work/precious.txt"));
}

TEST_F(PluginCommandsTest, InstallOverADanglingLinkReplacesIt) {
  source.write("p/zoltmirva-plugin.json", manifest_text("dangling"));
  fs::create_directories(plugins);
  // fs::exists reports false for a link whose target is missing, although the name is taken. An
  // install that relied on it would run into the link.
  fs::create_directory_symlink(source / "nowhere", plugins + "/dangling");
  harness.ok("plugin_install", {{"path", source / "p"}});
  // symlink_status does not follow links, so this passes only for a real folder.
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(plugins + "/dangling")));
}

TEST_F(PluginCommandsTest, InstallRefusals) {
  source.write("file.txt", "x");
  source.write("bad/zoltmirva-plugin.json", R"({"id": "Bad", "name": "n", "version": "1"})");
  source.write("linky/zoltmirva-plugin.json", manifest_text("linky"));
  fs::create_directories(source / "linky/docs");
  // The link leads to a file inside the same plugin and is refused all the same.
  fs::create_symlink("../zoltmirva-plugin.json", source / "linky/docs/latest");
  struct Case {
    std::string path;
    std::string kind;
    std::string message;
  };
  // A missing path is quoted as given, while a folder without a manifest is quoted in its resolved
  // form, hence fs::canonical in the third case.
  const std::vector<Case> cases{
      {source / "missing", "NotFound", "not found: " + source / "missing"},
      {source / "file.txt", "InvalidInput",
       "invalid input: choose the plugin's folder (the one with zoltmirva-plugin.json)"},
      {source.path(), "NotFound",
       "not found: " + fs::canonical(source.path()).string() + " has no zoltmirva-plugin.json"},
      {source / "bad", "InvalidInput",
       "invalid input: \"Bad\" is not a plugin id (lowercase letters, digits, dots and dashes, like \"acme.hello\")"},
      {source / "linky", "InvalidInput", "invalid input: docs/latest is a link; plugins are copied without links"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(harness.fails("plugin_install", {{"path", c.path}}, c.kind), c.message) << c.path;
  // The refused copy left no staging folder.
  EXPECT_TRUE(fs::is_empty(plugins));

  // The plugins folder itself, an installed plugin and a link resolving into them are refused.
  source.write("ok/zoltmirva-plugin.json", manifest_text("ok"));
  harness.ok("plugin_install", {{"path", source / "ok"}});
  // The link lies outside the plugins folder, so it can be recognised only by resolving it, not by
  // comparing the path as text.
  fs::create_directory_symlink(plugins + "/ok", source / "to-installed");
  for (const std::string& path : {plugins + "/ok", source / "to-installed"}) {
    EXPECT_EQ(harness.fails("plugin_install", {{"path", path}}, "InvalidInput"),
              "invalid input: this folder is already in ZOLTMIRVA's plugins")
        << path;
  }
  // Only the one successful install leaves an event and an audit row; the refusals leave neither.
  EXPECT_EQ(take_events(), std::vector<std::string>{"plugins-changed:null"});
  EXPECT_EQ(harness.audit_rows().size(), 1u);
}

TEST_F(PluginCommandsTest, UninstallChecksTheIdFirst) {
  // The samples cover a capital, two dots in a row, a final dot, a leading dash, an empty id and
  // one of 65 characters.
  for (const std::string& id : std::vector<std::string>{"Bad", "a..b", "a.", "-a", "", std::string(65, 'a')}) {
    EXPECT_EQ(harness.fails("plugin_uninstall", {{"id", id}}, "InvalidInput"),
              "invalid input: \"" + id + "\" is not a plugin id")
        << id;
  }
  EXPECT_EQ(harness.fails("plugin_uninstall", {{"id", "ghost"}}, "NotFound"), "not found: plugin ghost");
  // A folder with a valid id but no manifest is still removed.
  fs::create_directories(plugins + "/bare/inner");
  EXPECT_EQ(harness.ok("plugin_uninstall", {{"id", "bare"}}), Json());
  EXPECT_FALSE(fs::exists(plugins + "/bare"));
  // The last field is "-" where an install records the version, since this folder has no manifest
  // to take one from. The refused calls add no row.
  EXPECT_EQ(harness.audit_rows(), std::vector<std::string>{"plugin.uninstall|bare|-"});
  EXPECT_EQ(take_events(), std::vector<std::string>{"plugins-changed:null"});
}

TEST_F(PluginCommandsTest, ListingShowsEachFolderWithItsManifestOrError) {
  const auto put = [&](const std::string& folder, const std::string& text) {
    harness.data.write("plugins/" + folder + "/zoltmirva-plugin.json", text);
  };
  // Folder names and manifest ids are crossed on purpose to show which of them is listed. The
  // folders b and B can only exist side by side on a case-sensitive file system.
  put("b", manifest_text("a"));
  put("B", manifest_text("b"));
  put("a-b", manifest_text("a-b"));
  put("a.b", R"({"id": "a.b", "name": "", "version": "1"})");
  fs::create_directories(plugins + "/a");
  // Names with a leading dot are left out of the list, and so are the plain file and the broken
  // link below. That leaves six of the eleven entries.
  fs::create_directories(plugins + "/.staging-x");
  fs::create_directories(plugins + "/.old-y");
  fs::create_directories(plugins + "/.git");
  harness.data.write("plugins/plain-file", "x");
  source.write("elsewhere/zoltmirva-plugin.json", manifest_text("x"));
  fs::create_directory_symlink(source / "elsewhere", plugins + "/x");
  fs::create_directory_symlink(source / "nowhere", plugins + "/broken");

  const Json list = harness.ok("plugins_list");
  // Has to stop the test on a mismatch, because the checks below index into the list.
  ASSERT_EQ(list.size(), 6u) << list.dump();
  // The ids are the folder names in byte order: capitals before small letters, and "a-b" before
  // "a.b" because the dash sorts before the dot.
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{"B", "a", "a-b", "a.b", "b", "x"}));
  EXPECT_EQ(list[0]["error"], "the folder is named B but the manifest's id is b");
  EXPECT_EQ(list[1]["error"], "not found: " + plugins + "/a has no zoltmirva-plugin.json");
  EXPECT_EQ(list[1]["manifest"], Json());
  EXPECT_EQ(list[2]["error"], Json());
  EXPECT_EQ(list[2]["manifest"]["publisher"], Json());
  EXPECT_EQ(list[2]["manifest"]["contributes"].dump(), R"({"commands":[],"views":[],"panes":[],"skills":null})");
  EXPECT_EQ(list[3]["error"], "invalid input: name must be 1 to 100 characters on one line");
  EXPECT_EQ(list[4]["error"], "the folder is named b but the manifest's id is a");
  // A linked plugin is listed under its path in the plugins folder, not under the link's target.
  EXPECT_EQ(list[5]["path"], plugins + "/x");
  EXPECT_EQ(list[5]["manifest"]["id"], "x");
}

}  // namespace
}  // namespace zolt
