// The installed-extension commands end to end on a headless state: the registry is the fake one on
// loopback, the extensions folder a real one in the state's data folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "extensions/extensions_state.h"
#include "extensions/fake_registry.h"
#include "support/command_harness.h"
#include "support/scoped_env.h"

namespace zolt::extensions {
namespace {

Json package(const std::string& name, Json extra = Json::object()) {
  Json out = {{"publisher", "pub"}, {"name", name}, {"version", "1.0.0"}, {"displayName", "Ext " + name}};
  // Runs after the defaults are in place, so a key in extra replaces the default of the same name.
  for (const auto& [key, value] : extra.items()) out[key] = value;
  return out;
}

std::vector<std::string> listed_ids(const Json& list) {
  std::vector<std::string> out;
  for (const auto& item : list) out.push_back(item["id"].get<std::string>());
  return out;
}

std::vector<std::string> hidden_entries(const std::string& folder) {
  std::vector<std::string> out;
  // With an error code, a folder that does not exist gives an empty list instead of an exception.
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    const std::string name = entry.path().filename().string();
    // Names starting with a dot are the temporary entries of an installation. Only the top level
    // is read, so files inside an extension's own folder do not count.
    if (name.starts_with(".")) out.push_back(name);
  }
  return out;
}

// Publishes pub.ext, which depends on pub.dep and on pub.nowhere; the latter is not in the
// catalogue, so every install of pub.ext has one dependency that succeeds and one that fails.
class InstallCommands : public ::testing::Test {
 protected:
  InstallCommands() {
    Json catalogue = Json::array();
    // The README starts with a UTF-8 byte order mark, so that the read test can see it removed.
    catalogue.push_back({{"namespace", "pub"},
                         {"name", "ext"},
                         {"version", "1.0.0"},
                         {"files",
                          {{"extension/package.json", package("ext", {{"extensionDependencies", {"pub.dep", "pub.nowhere"}},
                                                                      {"icon", "media/icon.svg"}})},
                           {"extension/media/icon.svg", "<svg/>"},
                           {"extension/README.md", "\xEF\xBB\xBFhello"}}}});
    catalogue.push_back({{"namespace", "pub"},
                         {"name", "dep"},
                         {"version", "0.1.0"},
                         {"files", {{"extension/package.json", package("dep")}}}});
    registry.catalogue(catalogue);
    env.set("ZOLT_OPENVSX_URL", registry.api());
    // Built last, because the state takes the registry's address from the environment when it is
    // created.
    harness = std::make_unique<zolt::test::CommandHarness>();
  }
  std::string extensions_folder() const { return harness->data / "extensions"; }

  test::FakeRegistry registry;
  zolt::test::ScopedEnv env;
  std::unique_ptr<zolt::test::CommandHarness> harness;
};

TEST_F(InstallCommands, InstallListReadAndUninstall) {
  const Json outcome = harness->ok("ext_install", {{"id", "Pub.Ext"}, {"version", nullptr}});
  // The extension asked for comes first, then its dependencies, with ids in lower case. A
  // dependency that cannot be found is listed under failed and does not fail the command, and
  // neededBy keeps the spelling of the request.
  EXPECT_EQ(outcome["installed"], Json::parse(R"(["pub.ext", "pub.dep"])"));
  ASSERT_EQ(outcome["failed"].size(), 1u);
  EXPECT_EQ(outcome["failed"][0]["id"], "pub.nowhere");
  EXPECT_EQ(outcome["failed"][0]["neededBy"], "Pub.Ext");

  const Json list = harness->ok("ext_installed");
  // The list is ordered by id, not by time of installation: pub.dep comes first although pub.ext
  // was installed before it.
  EXPECT_EQ(listed_ids(list), (std::vector<std::string>{"pub.dep", "pub.ext"}));
  EXPECT_EQ(list[1]["icon"], "data:image/svg+xml;base64,PHN2Zy8+");
  EXPECT_EQ(list[1]["manifest"]["extensionDependencies"][0], "pub.dep");
  EXPECT_TRUE(list[1]["installedMs"].is_number_unsigned());
  // The id matches in any case, a leading ./ is accepted, and the byte order mark is gone from the
  // text.
  EXPECT_EQ(harness->ok("ext_read_text", {{"id", "PUB.EXT"}, {"path", "./README.md"}}), "hello");
  EXPECT_EQ(harness->ok("ext_read_data_url", {{"id", "pub.ext"}, {"path", "media/icon.svg"}}),
            "data:image/svg+xml;base64,PHN2Zy8+");
  // The target exists in the neighbouring extension's folder, so the refusal is about leaving the
  // own folder and not about a missing file.
  EXPECT_EQ(harness->fails("ext_read_text", {{"id", "pub.ext"}, {"path", "../pub.dep/package.json"}}, "InvalidInput"),
            "invalid input: not a file of the extension: ../pub.dep/package.json");

  EXPECT_TRUE(harness->ok("ext_uninstall", {{"id", "pub.ext"}}).is_null());
  // Uninstalling pub.ext leaves its dependency in place.
  EXPECT_EQ(listed_ids(harness->ok("ext_installed")), std::vector<std::string>{"pub.dep"});
  EXPECT_EQ(harness->fails("ext_uninstall", {{"id", "pub.ext"}}, "NotFound"), "not found: pub.ext");
  EXPECT_TRUE(hidden_entries(extensions_folder()).empty());
}

TEST_F(InstallCommands, TheListIsReadFromDiskByTheNextRun) {
  harness->ok("ext_install", {{"id", "pub.dep"}, {"version", nullptr}});
  const std::string data = harness->data.path();
  // A new state over the same data folder, as the next start of the program builds it.
  zolt::test::CommandHarness next;
  // The new harness has a data folder of its own, so its extensions state is replaced by one over
  // the first harness's folder. Nothing is carried over in memory, and what the list shows must
  // come from disk.
  next.state->extensions = make_extensions_state(data);
  EXPECT_EQ(listed_ids(next.ok("ext_installed")), std::vector<std::string>{"pub.dep"});
}

TEST_F(InstallCommands, ABadOrMissingChecksumInstallsNothing) {
  harness->ok("ext_install", {{"id", "pub.dep"}, {"version", nullptr}});
  // The dump includes installedMs, so a copy that was quietly installed again would normally show
  // up as a difference too.
  const std::string before = harness->ok("ext_installed").dump();
  struct Case {
    Json faults;
    std::string kind;
    std::string starts;
  };
  const std::vector<Case> cases = {
      {{{"badSha", {"pub.dep"}}}, "Conflict", "pub.dep: the download does not match the registry's SHA-256"},
      {{{"noSha", {"pub.dep"}}}, "Network", "pub.dep: the registry offers no SHA-256"},
  };
  for (const auto& c : cases) {
    // Replaces the faults of the case before, so each run has only one thing wrong with the
    // checksum.
    registry.faults(c.faults);
    const std::string message = harness->fails("ext_install", {{"id", "pub.dep"}, {"version", nullptr}}, c.kind);
    // Looked for anywhere in the message, which leaves room for words in front of it.
    EXPECT_NE(message.find(c.starts), std::string::npos) << message;
    EXPECT_EQ(harness->ok("ext_installed").dump(), before) << "the installed copy stays as it was";
    EXPECT_TRUE(hidden_entries(extensions_folder()).empty());
  }
}

TEST_F(InstallCommands, AnUnknownExtensionOrABadIdIsAClearError) {
  // A well-formed id that the registry lacks is NotFound, while an id without a dot is
  // InvalidInput. Neither leaves anything installed.
  harness->fails("ext_install", {{"id", "pub.unknown"}, {"version", nullptr}}, "NotFound");
  EXPECT_EQ(harness->fails("ext_install", {{"id", "no-dot"}, {"version", nullptr}}, "InvalidInput"),
            "invalid input: not an extension id: no-dot");
  EXPECT_TRUE(harness->ok("ext_installed").empty());
}

}  // namespace
}  // namespace zolt::extensions
