// The registry client's pure rules: versions, ids, URL pieces, the base URL, the platform, which
// addresses may be fetched, checksum texts and the summary of a record.
#include <gtest/gtest.h>

#include "extensions/extension_id.h"
#include "extensions/registry_client.h"
#include "extensions/version_order.h"

namespace zolt::extensions {
namespace {

TEST(VersionCompare, OrdersByNumbersThenTags) {
  struct Case {
    const char* a;
    const char* b;
    int order;  // sign of a compared with b
  };
  // A missing piece counts as 0, so 1.2 equals 1.2.0, and pieces compare as numbers, so 10 beats
  // 9. When the numbers are equal, the version without a tag is the greater one; between two tags
  // a prefix comes first, so a is below ab.
  const Case cases[] = {
      {"1.2", "1.2.0", 0},
      {"1.10.0", "1.9.9", 1},
      {"2.0.0", "2.0.0-beta", 1},
      {"2.0.0-rc.1", "2.0.0", -1},
      {"1.0.0-beta.10", "1.0.0-beta.2", -1},  // tags compare byte by byte
      {"1.2.1", "1.2.x", 1},                  // an unreadable piece counts as 0
      {"1.0.0", "1.0.1", -1},
      {"0.0.1", "", 1},
      {"+3", "3", 0},
      {"18446744073709551616", "0", 0},  // above 64 bits counts as 0
      {"1.0.0-", "1.0.0", -1},           // an empty tag is still a tag
      {"1.0.0-a", "1.0.0-ab", -1},
  };
  for (const auto& c : cases) {
    const auto got = version_compare(c.a, c.b);
    // Only the sign of the comparison matters, so it is brought to -1, 0 or 1 before it is checked
    // against the table.
    const int sign = got < 0 ? -1 : got > 0 ? 1 : 0;
    EXPECT_EQ(sign, c.order) << c.a << " vs " << c.b;
  }
}

TEST(ExtensionId, SplitsValidIdsAndRefusesOthers) {
  // Surrounding blanks are dropped and the first dot separates the parts. Later dots belong to the
  // name, so Pub.Name.Ext gives Pub and Name.Ext, with the letter case kept.
  const auto split = extension_id_split("  Pub.Name.Ext ");
  ASSERT_TRUE(split);
  EXPECT_EQ(split->publisher, "Pub");
  EXPECT_EQ(split->name, "Name.Ext");
  // Refused are an id without a dot, an empty part or piece, a publisher of 129 characters, a
  // blank, a slash, the empty text and a letter outside ASCII. The error repeats the id as it was
  // given.
  const std::vector<std::string> bad_ids = {"nodot", "a..b",  ".a", "a.", "a.b.", std::string(129, 'p') + ".x",
                                            "a b.c", "a.b/c", "",   "p.é"};
  for (const auto& bad : bad_ids) {
    const auto refused = extension_id_split(bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(app_error_message(refused.error()), "invalid input: not an extension id: " + bad);
  }
  // The length limit applies to each part and not to the whole id: 128 characters on both sides of
  // the dot make 257 and still pass, while one more in the publisher is refused above.
  EXPECT_TRUE(extension_id_split(std::string(128, 'p') + "." + std::string(128, 'n')));
}

TEST(RegistryUrls, EncodesSegmentsAndCutsOrigins) {
  // Letters, digits and the marks ~ . _ - stay as they are. The slash is escaped so that a value
  // cannot add a path piece of its own, and é becomes two escapes because it is the two bytes C3
  // A9 in UTF-8.
  EXPECT_EQ(url_segment_encode("a b/é~._-Z9"), "a%20b%2F%C3%A9~._-Z9");
  EXPECT_EQ(url_segment_encode(""), "");
  EXPECT_EQ(url_origin("https://open-vsx.org/api/x"), "https://open-vsx.org");
  EXPECT_EQ(url_origin("https://open-vsx.org"), "https://open-vsx.org");
  // Without a scheme there is no origin to cut out, so the text comes back whole and is not
  // shortened at its slash.
  EXPECT_EQ(url_origin("a/b"), "a/b");
}

TEST(RegistryBase, ComesFromTheVariableWhenUsable) {
  EXPECT_EQ(registry_base_from(nullptr), kPublicRegistryBase);
  EXPECT_EQ(registry_base_from("  \t"), kPublicRegistryBase);
  // These bytes are not valid UTF-8, so the variable counts as unusable and the public registry is
  // taken, as for an unset or blank one.
  EXPECT_EQ(registry_base_from("\xff\xfe"), kPublicRegistryBase);
  // Both trailing slashes go, so a path that begins with a slash can be appended without doubling
  // it.
  EXPECT_EQ(registry_base_from("http://127.0.0.1:9/api//"), "http://127.0.0.1:9/api");
  EXPECT_EQ(registry_base_from(" http://h/api"), " http://h/api");  // taken without trimming
}

TEST(RegistryPlatform, AsksForThisMachinesPackage) {
  // A machine without a known package segment, such as riscv64, gives an empty text and not an
  // error.
  const std::pair<const char*, const char*> cases[] = {
      {"x86_64", "linux-x64"}, {"aarch64", "linux-arm64"}, {"armv7l", "linux-armhf"}, {"riscv64", ""}, {"", ""}};
  for (const auto& [machine, segment] : cases) EXPECT_EQ(platform_segment_for_machine(machine), segment) << machine;
}

TEST(RegistryUrlAllowed, HttpsOrTheRegistrysOwnLoopbackOrigin) {
  RegistryClient loopback{.base_url = "http://127.0.0.1:4000/api"};
  RegistryClient remote{.base_url = "https://open-vsx.org/api"};
  // This base is plain http on a host that is not loopback, so it gains nothing from being the
  // configured registry: the last row refuses even its own address.
  RegistryClient plain{.base_url = "http://registry.example/api"};
  struct Case {
    const RegistryClient* client;
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {&loopback, "http://127.0.0.1:4000/api/a/b", true},
      {&loopback, "http://127.0.0.1:4001/x.vsix", false},  // another local service
      {&loopback, "http://localhost:4000/x", false},
      {&loopback, "https://cdn.example/x.vsix", true},
      {&remote, "https://open-vsx.org/api/a/b", true},
      {&remote, "https://storage.example/x.vsix", true},
      {&remote, "http://open-vsx.org/api/a/b", false},  // no step down to plain http
      {&remote, "https://127.0.0.1/x", false},
      {&remote, "file:///etc/passwd", false},
      {&remote, "not a url", false},
      {&plain, "http://registry.example/api/-/search", false},
  };
  for (const auto& c : cases) EXPECT_EQ(registry_url_allowed(*c.client, c.url), c.allowed) << c.url;
}

TEST(RegistrySha256, TakesTheFirstWordAsHex) {
  const std::string hex(64, 'a');
  // The text may have the layout of a checksum tool, hash first and file name after it; what
  // follows the first word is ignored.
  EXPECT_EQ(registry_sha256_parse(hex + "  pkg.vsix\n"), hex);
  // Leading white space is skipped and upper-case digits are lowered, so the result can be
  // compared directly with a computed lower-case hash.
  EXPECT_EQ(registry_sha256_parse("\n " + std::string(64, 'A')), hex);
  EXPECT_FALSE(registry_sha256_parse(std::string(63, 'a')));
  EXPECT_FALSE(registry_sha256_parse(std::string(65, 'a')));
  // This has the right length of 64, but g is no hex digit, so counting characters is not enough.
  EXPECT_FALSE(registry_sha256_parse(std::string(63, 'a') + "g"));
  EXPECT_FALSE(registry_sha256_parse(""));
}

TEST(ExtensionSummary, ReadsMembersOfTheRightTypeOnly) {
  // The values are picked to miss their types or ranges. The text yes does not count as true, -5
  // downloads and 3.5 reviews both become 0, the whole number 4 is accepted as the rating 4.0, and
  // an empty displayName falls back to the name.
  const Json record = Json::parse(R"({"namespace": "pub", "name": "ext", "version": "1.0.0", "displayName": "",
    "verified": "yes", "deprecated": true, "downloadCount": -5, "reviewCount": 3.5, "averageRating": 4,
    "files": {"icon": "https://r/icon.png"}})");
  const Json summary = extension_summary_json(extension_summary_read(record));
  // Comparing the dumped text fixes the order of the members as well as their values.
  EXPECT_EQ(
      summary.dump(),
      R"({"id":"pub.ext","namespace":"pub","name":"ext","version":"1.0.0","displayName":"ext","description":"",)"
      R"("verified":false,"deprecated":true,"downloads":0,"rating":4.0,"reviewCount":0,"iconUrl":"https://r/icon.png"})");
  // A record that is not an object gives defaults throughout and does not fail. The id is then
  // only the dot between two empty parts, and the rating and icon are null, so no rating can be
  // told apart from a rating of 0.
  const Json empty = extension_summary_json(extension_summary_read(Json(7)));
  EXPECT_EQ(empty["id"], ".");
  EXPECT_TRUE(empty["rating"].is_null());
  EXPECT_TRUE(empty["iconUrl"].is_null());
}

TEST(RegistryRefList, TakesObjectsWithBothStrings) {
  const Json record = Json::parse(R"({"dependencies": [{"namespace": "a", "extension": "b"}, 3,
    {"namespace": "a"}, {"namespace": "A", "extension": "b"}]})");
  // The number and the object without an extension are passed over, and the rest of the list is
  // still read. Letter case is kept and ids that differ only in case both stay, as a.b and A.b
  // show.
  EXPECT_EQ(registry_ref_list(record, "dependencies"), (std::vector<std::string>{"a.b", "A.b"}));
  // A record without the member, or one that is not an object at all, gives an empty list and no
  // error.
  EXPECT_TRUE(registry_ref_list(record, "bundledExtensions").empty());
  EXPECT_TRUE(registry_ref_list(Json::array(), "dependencies").empty());
}

}  // namespace
}  // namespace zolt::extensions
