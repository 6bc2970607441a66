// The update check: installed versions against the registry's current ones.
#include "extensions/updates.h"

#include <gtest/gtest.h>

#include "extensions/installed_list.h"
#include "fake_registry.h"
#include "support/temp_dir.h"

namespace zolt::extensions {
namespace {

// One table supplies the installed versions, the registry's catalogue and the expected answer, so
// a new case needs only a new row.
TEST(Updates, ListsOnlyExtensionsWithAGreaterRegistryVersion) {
  test::FakeRegistry registry;
  struct Case {
    const char* name;
    const char* installed;
    const char* latest;
    bool update;
  };
  // The rows follow version_compare: 1.2.x counts as 1.2.0 and lies below 1.2.1, and an empty
  // version lies below 0.0.1. Tags compare byte by byte, so beta.10 comes before beta.2 and is no
  // update.
  const Case cases[] = {
      {"same", "1.2", "1.2.0", false},
      {"numeric", "1.9.9", "1.10.0", true},
      {"release", "2.0.0-beta", "2.0.0", true},
      {"prerelease", "2.0.0", "2.0.0-rc.1", false},
      {"tags", "1.0.0-beta.2", "1.0.0-beta.10", false},
      {"unreadable", "1.2.x", "1.2.1", true},
      {"older", "3.0.0", "2.9.0", false},
      {"empty", "", "0.0.1", true},
  };
  Json catalogue = Json::array();
  std::vector<InstalledExtension> installed;
  for (const auto& c : cases) {
    catalogue.push_back({{"namespace", "acme"}, {"name", c.name}, {"version", c.latest}});
    installed.push_back({.id = std::string("acme.") + c.name, .version = c.installed});
  }
  installed.push_back({.id = "acme.unknown", .version = "1.0.0"});  // the registry does not have it
  registry.catalogue(catalogue);
  RegistryClient client{.base_url = registry.api()};
  const Json found = updates_for(client, installed);
  // Built in the order of the installed list, so the comparison also checks that updates keep that
  // order. The unknown extension has no entry, which means it is left out and does not spoil the
  // rest.
  Json expected = Json::array();
  for (const auto& c : cases) {
    if (c.update)
      expected.push_back({{"id", std::string("acme.") + c.name}, {"current", c.installed}, {"latest", c.latest}});
  }
  EXPECT_EQ(found, expected);

  // Nothing is expected to listen on this port, so the lookup fails. The check then answers with
  // an empty array, the same as when there is nothing to update.
  RegistryClient unreachable{.base_url = "http://127.0.0.1:1/api"};
  EXPECT_EQ(updates_for(unreachable, installed), Json::array());
}

// The check reads the extensions folder through the same reader as the installed list: the marker's
// id with its letter case, package.json's version, only real extension folders, in the list's order.
TEST(Updates, ChecksWhatTheInstalledListShows) {
  test::FakeRegistry registry;
  // The entries for half and broken carry a version far above the ones on disk, so either folder
  // would show up as an update if it were wrongly taken for an installed extension.
  registry.catalogue(Json::array({
      {{"namespace", "Pub"}, {"name", "Two"}, {"version", "2.1.0"}},
      {{"namespace", "pub"}, {"name", "one"}, {"version", "1.5.0"}},
      {{"namespace", "pub"}, {"name", "same"}, {"version", "3.0.0"}},
      {{"namespace", "pub"}, {"name", "half"}, {"version", "9.0.0"}},
      {{"namespace", "pub"}, {"name", "broken"}, {"version", "9.0.0"}},
  }));
  zolt::test::TempDir dir;
  dir.write("pub.one/package.json",
            R"({"publisher": "pub", "name": "one", "displayName": "B One", "version": "1.0.0"})");
  dir.write("pub.two/package.json",
            R"({"publisher": "pub", "name": "two", "displayName": "A Two", "version": "2.0.0"})");
  // The marker's id differs from package.json only in letter case, and it is the marker's form
  // that must appear in the answer.
  dir.write("pub.two/.zolt-install.json", R"({"id": "Pub.Two"})");
  dir.write("pub.same/package.json", R"({"publisher": "pub", "name": "same", "version": "3.0.0"})");
  // Neither a staging folder nor a folder with a broken package.json is an installed extension.
  dir.write(".staging-0123/package.json", R"({"publisher": "pub", "name": "half", "version": "1.0.0"})");
  dir.write("pub.broken/package.json", "{not json");
  dir.write("plain-file", "x");

  RegistryClient client{.base_url = registry.api()};
  const Json found = installed_updates(client, dir.path());
  // Pub.Two comes first although its folder name sorts after pub.one, so the order is not that of
  // the folders. The extension named same is missing because 3.0.0 is already the registry's
  // version.
  const Json expected = Json::array({
      {{"id", "Pub.Two"}, {"current", "2.0.0"}, {"latest", "2.1.0"}},
      {{"id", "pub.one"}, {"current", "1.0.0"}, {"latest", "1.5.0"}},
  });
  EXPECT_EQ(found, expected);

  // The installed list does contain pub.same, which shows that the update check dropped it for its
  // version and not because the folder was unread.
  Json listed = Json::array();
  for (const auto& extension : installed_extensions(dir.path())) listed.push_back(extension.id);
  EXPECT_EQ(listed, Json::array({"Pub.Two", "pub.one", "pub.same"}));

  // A missing extensions folder means nothing is installed, so the answer is an empty array and
  // not an error.
  EXPECT_EQ(installed_updates(client, dir.path() + "/missing"), Json::array());
}

}  // namespace
}  // namespace zolt::extensions
