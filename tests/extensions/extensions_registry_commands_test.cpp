// The registry commands through the dispatcher on a headless state pointed at the fake registry.
#include <gtest/gtest.h>

#include <memory>

#include "fake_registry.h"
#include "support/command_harness.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace zolt::extensions {
namespace {

// A registry with one package, acme.hello 1.2.0, and a state that talks to it. Members are
// destroyed in reverse order, so the harness goes before the environment settings and the registry
// it depends on.
class RegistryCommands : public ::testing::Test {
 protected:
  RegistryCommands() {
    registry.catalogue(Json::parse(R"([
      {"namespace": "acme", "name": "hello", "version": "1.2.0",
       "files": {"extension/icon.svg": "<svg/>", "extension/package.json":
         {"publisher": "acme", "name": "hello", "version": "1.2.0", "displayName": "Hello", "icon": "icon.svg"}}}])"));
    // The registry address is read once, when the state is built.
    env.set("ZOLT_OPENVSX_URL", registry.api() + "/").set("ZOLT_VSCODE_HOME", vscode.path());
    // Must come after the environment is set. The registry address ends in an extra slash, which
    // the commands below have to cope with.
    harness = std::make_unique<zolt::test::CommandHarness>();
  }

  test::FakeRegistry registry;
  zolt::test::TempDir vscode;
  zolt::test::ScopedEnv env;
  std::unique_ptr<zolt::test::CommandHarness> harness;
};

TEST_F(RegistryCommands, SearchDetailsInfoAndIcon) {
  const Json page = harness->ok("ext_search", {{"query", "hello"}, {"size", 10}});
  ASSERT_EQ(page["items"].size(), 1u);
  const Json& item = page["items"][0];
  EXPECT_EQ(item["id"], "acme.hello");
  const Json details = harness->ok("ext_details", {{"id", "acme.hello"}});
  EXPECT_EQ(details["displayName"], "Hello");
  // Answers stand in the order of the ids asked for, with null in the place of an unknown one, so
  // index 1 belongs to acme.none.
  EXPECT_EQ(harness->ok("ext_info", {{"ids", {"acme.hello", "acme.none"}}})[1], Json());
  const Json icon = harness->ok("ext_icon", {{"url", item["iconUrl"]}});
  EXPECT_TRUE(icon.get<std::string>().starts_with("data:image/svg+xml;base64,"));
  EXPECT_EQ(harness->fails("ext_details", {{"id", "nodot"}}, "InvalidInput"),
            "invalid input: not an extension id: nodot");
  // The icon command refuses a host other than the registry's as invalid input.
  harness->fails("ext_icon", {{"url", "https://elsewhere.example/icon.png"}}, "InvalidInput");
}

TEST_F(RegistryCommands, UpdatesCompareTheExtensionsFolderWithTheRegistry) {
  EXPECT_EQ(harness->ok("ext_updates"), Json::array());
  // A package.json in the extensions folder is enough to count as installed. Its 1.0.0 is older
  // than the registry's 1.2.0, so one update is due.
  harness->data.write("extensions/acme.hello/package.json",
                      R"({"publisher": "acme", "name": "hello", "version": "1.0.0"})");
  EXPECT_EQ(harness->ok("ext_updates"),
            Json::parse(R"([{"id": "acme.hello", "current": "1.0.0", "latest": "1.2.0"}])"));
}

TEST_F(RegistryCommands, VscodeListComesFromTheConfiguredHome) {
  // No extensions.json exists yet, which gives an empty list and not an error.
  EXPECT_EQ(harness->ok("ext_vscode_installed"), Json::array());
  vscode.write(".vscode/extensions/extensions.json",
               R"([{"identifier": {"id": "ms-python.python"}, "version": "2024.1.0"}])");
  EXPECT_EQ(harness->ok("ext_vscode_installed"), Json::parse(R"([["ms-python.python", "2024.1.0"]])"));
}

}  // namespace
}  // namespace zolt::extensions
