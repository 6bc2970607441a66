// The update check: installed versions against the registry's current ones.
#include "extensions/updates.h"

#include <gtest/gtest.h>

#include "extensions/installed_versions.h"
#include "fake_registry.h"
#include "support/temp_dir.h"

namespace zolt::extensions {
namespace {

TEST(Updates, ListsOnlyExtensionsWithAGreaterRegistryVersion) {
  test::FakeRegistry registry;
  struct Case {
    const char* name;
    const char* installed;
    const char* latest;
    bool update;
  };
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
  std::vector<InstalledVersion> installed;
  for (const auto& c : cases) {
    catalogue.push_back({{"namespace", "acme"}, {"name", c.name}, {"version", c.latest}});
    installed.push_back({std::string("acme.") + c.name, c.installed});
  }
  installed.push_back({"acme.unknown", "1.0.0"});  // the registry does not have it
  registry.catalogue(catalogue);
  RegistryClient client{.base_url = registry.api()};
  const Json found = updates_for(client, installed);
  Json expected = Json::array();
  for (const auto& c : cases) {
    if (c.update)
      expected.push_back({{"id", std::string("acme.") + c.name}, {"current", c.installed}, {"latest", c.latest}});
  }
  EXPECT_EQ(found, expected);

  RegistryClient unreachable{.base_url = "http://127.0.0.1:1/api"};
  EXPECT_EQ(updates_for(unreachable, installed), Json::array());
}

TEST(InstalledVersions, ReadsMarkersAndManifestsOfExtensionFolders) {
  zolt::test::TempDir dir;
  dir.write("pub.one/package.json", R"({"publisher": "pub", "name": "one", "version": "1.0.0"})");
  dir.write("pub.two/package.json", R"({"publisher": "pub", "name": "two", "version": "2.0.0"})");
  dir.write("pub.two/.zolt-install.json", R"({"id": "Pub.Two"})");
  dir.write(".staging-0123/package.json", R"({"publisher": "pub", "name": "half", "version": "1.0.0"})");
  dir.write("broken/package.json", "{not json");
  dir.write("plain-file", "x");
  auto found = installed_versions(dir.path());
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].id, "Pub.Two");
  EXPECT_EQ(found[0].version, "2.0.0");
  EXPECT_EQ(found[1].id, "pub.one");
  EXPECT_TRUE(installed_versions(dir.path() + "/missing").empty());
}

}  // namespace
}  // namespace zolt::extensions
