// The registry client against the loopback fake registry: search pages, records by platform, details,
// summaries of many ids, and the registry's failures as clear errors.
#include "extensions/registry_client.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "fake_registry.h"

namespace zolt::extensions {
namespace {

using test::FakeRegistry;

// Each test gets a fresh registry and client. The platform is set by hand so that the results do
// not depend on the machine running the tests.
class RegistryClientTest : public ::testing::Test {
 protected:
  RegistryClientTest() {
    // The versions of hello are out of order, and 1.10.0 against 1.9.0 tells a comparison by
    // number from one by text. Of its four versions only 1.10.0 has files. The native extension
    // has one record for linux-x64 and one for any platform, while hello has no platform record,
    // so both ways of looking up a record can be tried.
    registry.catalogue(Json::parse(R"([
      {"namespace": "acme", "name": "hello", "version": "1.0.0", "downloadCount": 5},
      {"namespace": "acme", "name": "hello", "version": "1.10.0", "downloadCount": 5,
       "files": {"extension/README.md": "# Hello", "extension/CHANGELOG.md": "changes",
                 "extension/package.json": {"publisher": "acme", "name": "hello", "version": "1.10.0",
                   "displayName": "Hello World", "description": "Says hello", "categories": ["Other"],
                   "keywords": ["greeting"], "extensionDependencies": ["acme.dep"], "extensionPack": ["acme.pack"]}}},
      {"namespace": "acme", "name": "hello", "version": "1.9.0"},
      {"namespace": "acme", "name": "hello", "version": "2.0.0-next", "displayName": "Hello Next", "downloadCount": 5},
      {"namespace": "acme", "name": "native", "version": "3.0.0", "platform": "linux-x64", "downloadCount": 9},
      {"namespace": "acme", "name": "native", "version": "3.0.0", "downloadCount": 9},
      {"namespace": "other", "name": "tool", "version": "0.1.0", "downloadCount": 1}
    ])"));
    client.base_url = registry.api();
    client.platform = "linux-x64";
  }

  FakeRegistry registry;
  RegistryClient client;
};

TEST_F(RegistryClientTest, SearchFindsMatchesAndShapesThePage) {
  // The last two arguments are the offset and the page size; left out, they become 0 and 50.
  const auto page = registry_search(client, "  hello ", std::nullopt, std::nullopt);
  ASSERT_TRUE(page) << app_error_message(page.error());
  // The four versions of hello count as one match.
  EXPECT_EQ((*page)["total"], 1);
  EXPECT_EQ((*page)["offset"], 0);
  ASSERT_EQ((*page)["items"].size(), 1u);
  const Json& item = (*page)["items"][0];
  EXPECT_EQ(item["id"], "acme.hello");
  EXPECT_EQ(item["version"], "2.0.0-next");  // the newest version stands for the extension
  EXPECT_EQ(item["displayName"], "Hello Next");
  EXPECT_EQ(item["downloads"], 5);
  // The spaces around the search text are gone, and a search with text is sorted by relevance.
  EXPECT_EQ(registry.requests().back(),
            "/api/-/search?size=50&offset=0&sortBy=relevance&sortOrder=desc&includeAllVersions=false&query=hello");
}

TEST_F(RegistryClientTest, SearchPageSizeIsKeptWithinBounds) {
  // The size is held between 1 and 100: 0 is raised to 1, 250 is cut to 100, and 7 passes
  // unchanged.
  const std::pair<std::optional<std::uint64_t>, std::string> cases[] = {
      {std::nullopt, "size=50"}, {0, "size=1"}, {250, "size=100"}, {7, "size=7"}};
  for (const auto& [size, expected] : cases) {
    // Forgets the requests of the round before, so that exactly one is expected below. The
    // catalogue stays.
    registry.reset();
    // Two hundred spaces are within the length limit but trim to nothing, so the request carries
    // no query and sorts by downloads instead.
    ASSERT_TRUE(registry_search(client, std::string(200, ' '), 3, size));
    const auto seen = registry.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "/api/-/search?" + expected + "&offset=3&sortBy=downloadCount&sortOrder=desc");
  }
  // This text would also trim to nothing, yet it is refused, so the length is checked before the
  // trimming.
  const auto too_long = registry_search(client, std::string(201, ' '), std::nullopt, std::nullopt);
  ASSERT_FALSE(too_long);
  EXPECT_EQ(app_error_message(too_long.error()), "invalid input: the search is too long");
}

TEST_F(RegistryClientTest, RecordOfThisPlatformComesFirstThenTheUniversalOne) {
  const auto native = registry_extension(client, "acme.native", std::nullopt);
  ASSERT_TRUE(native) << app_error_message(native.error());
  EXPECT_EQ((*native)["targetPlatform"], "linux-x64");
  // The record for the platform is found at once, so the universal one is not asked for.
  EXPECT_EQ(registry.requests(), std::vector<std::string>{"/api/acme/native/linux-x64"});

  registry.reset();
  const auto universal = registry_extension(client, "acme.hello", std::string("1.9.0"));
  ASSERT_TRUE(universal);
  EXPECT_EQ((*universal)["version"], "1.9.0");
  // The platform's address has no such record, so a second request goes out without the platform,
  // for the same version.
  EXPECT_EQ(registry.requests(),
            (std::vector<std::string>{"/api/acme/hello/linux-x64/1.9.0", "/api/acme/hello/1.9.0"}));

  registry.reset();
  // With no platform set, the universal address is the first and only one asked.
  client.platform.clear();
  ASSERT_TRUE(registry_extension(client, "acme.native", std::nullopt));
  EXPECT_EQ(registry.requests(), std::vector<std::string>{"/api/acme/native"});
}

TEST_F(RegistryClientTest, RegistryFailuresBecomeClearErrors) {
  const auto missing = registry_extension(client, "acme.nothing", std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ErrorKind::NotFound);
  // Both addresses were tried, and the error names the last one, without the platform.
  EXPECT_EQ(app_error_message(missing.error()), "not found: " + registry.api() + "/acme/nothing");

  // The fault sits on the universal address, so it is met on the second request, after the one for
  // the platform finds nothing.
  registry.faults({{"badJson", {"/api/acme/hello"}}});
  const auto garbled = registry_extension(client, "acme.hello", std::nullopt);
  ASSERT_FALSE(garbled);
  EXPECT_EQ(garbled.error().kind(), ErrorKind::Network);
  EXPECT_TRUE(app_error_message(garbled.error()).starts_with("the registry sent something that is not JSON ("));

  registry.reset();
  // The fault sits on the platform's address. Only a record that is not found leads on to the
  // universal one; falling back after a server error could pass off the wrong build as the right
  // one.
  registry.faults({{"status", {{"/api/acme/hello/linux-x64", 500}}}});
  const auto broken = registry_extension(client, "acme.hello", std::nullopt);
  ASSERT_FALSE(broken);
  EXPECT_EQ(app_error_message(broken.error()),
            "the registry answered 500 for " + registry.api() + "/acme/hello/linux-x64");
  EXPECT_EQ(registry.requests().size(), 1u);  // no second request after a server error

  // An id without a dot is invalid input, a different kind from an id the registry does not have.
  const auto invalid = registry_extension(client, "no-dot", std::nullopt);
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().kind(), ErrorKind::InvalidInput);

  // Nothing normally listens on port 1, so the connection fails at once. Plain http is let through
  // here because the address is the machine's own.
  RegistryClient nowhere{.base_url = "http://127.0.0.1:1/api"};
  const auto unreachable = registry_search(nowhere, "x", std::nullopt, std::nullopt);
  ASSERT_FALSE(unreachable);
  EXPECT_TRUE(app_error_message(unreachable.error()).starts_with("could not reach the registry: "));
}

TEST_F(RegistryClientTest, PlainHttpRegistryElsewhereIsRefusedBeforeAnyRequest) {
  // Names under .invalid never resolve, so even a request that slipped through would reach no
  // server.
  RegistryClient plain{.base_url = "http://registry.invalid/api"};
  const auto refused = registry_search(plain, "x", std::nullopt, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ErrorKind::Network);
  // The kind alone would prove little, since an answer that is not JSON is also a network error.
  // The text shows that the address was the reason.
  EXPECT_NE(app_error_message(refused.error()).find("not an allowed address"), std::string::npos);
}

TEST_F(RegistryClientTest, DetailsCarryFilesVersionsAndReferences) {
  const auto details = registry_details(client, "acme.hello");
  ASSERT_TRUE(details) << app_error_message(details.error());
  const Json& d = *details;
  EXPECT_EQ(d["version"], "2.0.0-next");  // the newest; it carries no readme
  // Newest first and compared by number, so 1.10.0 comes before 1.9.0.
  EXPECT_EQ(d["versions"], Json::parse(R"(["2.0.0-next", "1.10.0", "1.9.0", "1.0.0"])"));
  EXPECT_EQ(d["publisher"], "Acme");
  // The readme of 1.10.0 is not borrowed for the newer version, and without a readme there is no
  // folder for its files either.
  EXPECT_TRUE(d["readme"].is_null());
  EXPECT_TRUE(d["fileBase"].is_null());
  EXPECT_EQ(d["manifest"]["name"], "hello");
  // The order matters as well as the names. Members without a value, such as the readme here, keep
  // their key.
  const std::vector<std::string> keys = {
      "id",           "namespace", "name",       "version",     "displayName", "description",    "verified",
      "deprecated",   "downloads", "rating",     "reviewCount", "iconUrl",     "publisher",      "license",
      "categories",   "tags",      "repository", "homepage",    "published",   "targetPlatform", "versions",
      "dependencies", "bundled",   "readme",     "changelog",   "fileBase",    "manifest"};
  std::vector<std::string> seen;
  for (const auto& [key, value] : d.items()) seen.push_back(key);
  EXPECT_EQ(seen, keys);
}

TEST_F(RegistryClientTest, DetailsReadReadmeChangelogAndDependencies) {
  // Replaces the fixture's catalogue: with 1.10.0 as the sole version it is also the newest, so
  // the details are taken from the one that has files.
  registry.catalogue(Json::parse(R"([
      {"namespace": "acme", "name": "hello", "version": "1.10.0",
       "files": {"extension/README.md": "# Hello", "extension/CHANGELOG.md": "changes",
                 "extension/package.json": {"publisher": "acme", "name": "hello", "version": "1.10.0",
                   "categories": ["Other", 3], "keywords": ["greeting"],
                   "extensionDependencies": ["acme.dep"], "extensionPack": ["acme.pack"]}}}])"));
  const auto details = registry_details(client, "acme.hello");
  ASSERT_TRUE(details) << app_error_message(details.error());
  const Json& d = *details;
  EXPECT_EQ(d["readme"], "# Hello");
  EXPECT_EQ(d["changelog"], "changes");
  // The address of the readme without its file name, ending in a slash.
  EXPECT_EQ(d["fileBase"], registry.api() + "/acme/hello/1.10.0/file/");
  // The number among the categories is dropped and the string is kept; a bad entry does not spoil
  // the list.
  EXPECT_EQ(d["categories"], Json::parse(R"(["Other"])"));
  // The tags come from the manifest's keywords; below, the dependencies come from
  // extensionDependencies and the bundled ids from extensionPack.
  EXPECT_EQ(d["tags"], Json::parse(R"(["greeting"])"));
  EXPECT_EQ(d["dependencies"], Json::parse(R"(["acme.dep"])"));
  EXPECT_EQ(d["bundled"], Json::parse(R"(["acme.pack"])"));
  // A readme that cannot be fetched leaves it out but keeps the folder its URL names.
  registry.faults({{"status", {{"/api/acme/hello/1.10.0/file/README.md", 500}}}});
  const auto without = registry_details(client, "acme.hello");
  ASSERT_TRUE(without);
  EXPECT_TRUE((*without)["readme"].is_null());
  EXPECT_EQ((*without)["fileBase"], d["fileBase"]);
}

TEST_F(RegistryClientTest, InfoAnswersASummaryOrNullPerIdInOrder) {
  std::vector<std::string> ids;
  // Three ids in turn, four times each, so the answer has to repeat entries for repeated ids and
  // keep their places.
  for (int i = 0; i < 12; ++i) ids.push_back(i % 3 == 0 ? "acme.hello" : i % 3 == 1 ? "other.tool" : "acme.nothing");
  // An id that is not even well formed gives null like an unknown one, and does not fail the whole
  // call.
  ids.push_back("not-an-id");
  const auto info = registry_info(client, ids);
  ASSERT_TRUE(info);
  ASSERT_EQ(info->size(), ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (ids[i] == "acme.hello" || ids[i] == "other.tool") {
      // Checked by position, so answers that came back in another order would fail here.
      EXPECT_EQ((*info)[i]["id"], ids[i]) << i;
    } else {
      EXPECT_TRUE((*info)[i].is_null()) << i;
    }
  }
  EXPECT_EQ(registry_info(client, {})->size(), 0u);
  // The limit is on the length of the list: 201 copies of one id are refused although they name a
  // single extension.
  const auto too_many = registry_info(client, std::vector<std::string>(201, "acme.hello"));
  ASSERT_FALSE(too_many);
  EXPECT_EQ(app_error_message(too_many.error()), "invalid input: too many extensions at once");
}

}  // namespace
}  // namespace zolt::extensions
