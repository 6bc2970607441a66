/*
 * Checks how the extensions folder is turned into a list of installed extensions, and how an id is
 * turned into a folder path. Each listing test lays out a folder on disk and reads it back: a
 * subfolder with a readable package.json becomes a record, and an entry that does not qualify is
 * left out without failing the rest. An optional marker file beside the manifest adds the id as
 * written and the install time. The later tests cover the fallbacks for single fields, the
 * sorting, links and the JSON form.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "extensions/installed_layout.h"
#include "extensions/installed_list.h"
#include "support/temp_dir.h"

namespace zolt::extensions {
namespace {

using zolt::test::TempDir;

// Keeps the order of the list, so comparing the result checks the sorting too.
std::vector<std::string> ids_of(const std::vector<InstalledExtension>& list) {
  std::vector<std::string> out;
  for (const auto& item : list) out.push_back(item.id);
  return out;
}

// An id may have more than one dot, but no part of it may be empty. A slash is refused because the
// id becomes a single folder name.
TEST(ExtensionDir, LowersTheIdAndRefusesBadOnes) {
  EXPECT_EQ(extension_dir("/d/extensions", "Pub.Name.Ext").value(), "/d/extensions/pub.name.ext");
  for (const char* bad : {"nodot", "pub..name", ".pub.name", "pub.name.", "a/b.c", "../x.y", ""}) {
    const auto dir = extension_dir("/d/extensions", bad);
    ASSERT_FALSE(dir) << bad;
    // The error repeats the id as it was given.
    EXPECT_EQ(dir.error().text(), std::string("not an extension id: ") + bad);
  }
  // Each character here is allowed, so the length of the publisher is what gets it refused.
  EXPECT_FALSE(extension_dir("/d", std::string(129, 'p') + ".name"));
}

// A folder that does not exist yet gives an empty list, not an error.
TEST(InstalledList, MissingFolderIsEmpty) {
  TempDir dir;
  EXPECT_TRUE(installed_extensions(dir / "extensions").empty());
}

TEST(InstalledList, SkipsTemporaryEntriesPlainFilesAndBrokenPackages) {
  TempDir dir;
  // The skipped temporary entries and the plain file carry this same valid manifest, so it is
  // their name or kind that keeps them out, not their content.
  const std::string good = R"({"publisher":"pub","name":"good","version":"1.2.3","description":"d"})";
  dir.write("extensions/.staging-0123456789abcdef0123456789abcdef/package.json", good);
  dir.write("extensions/.removed-x/package.json", good);
  dir.write("extensions/plain-file", good);
  dir.write("extensions/nopackage/readme.md", "hi");
  dir.write("extensions/broken/package.json", "{not json");
  dir.write("extensions/pub.good/package.json", good);
  const auto list = installed_extensions(dir / "extensions");
  ASSERT_EQ(ids_of(list), std::vector<std::string>{"pub.good"});
  EXPECT_EQ(list[0].version, "1.2.3");
  EXPECT_EQ(list[0].description, "d");
  EXPECT_EQ(list[0].dir, dir / "extensions/pub.good");
  // The install time comes from the marker file, which this folder lacks.
  EXPECT_FALSE(list[0].installed_ms) << "no marker";
  EXPECT_EQ(list[0].manifest["version"], "1.2.3");
}

// The manifest would give pub.name, so the capitals show that the marker's id wins.
TEST(InstalledList, MarkerIdKeepsItsCaseAndInstalledMsMustBeANonNegativeInteger) {
  struct Case {
    const char* installed_ms;
    std::optional<std::uint64_t> expected;
  };
  // The values go into the JSON as they stand, so the last one is a string and not a number. Zero
  // is a real time, distinct from none. A bad value loses only the time, and the extension is
  // still listed.
  const Case cases[] = {{"1700000000000", 1700000000000ULL}, {"0", 0}, {"1.5", std::nullopt},
                        {"-3", std::nullopt}, {"\"12\"", std::nullopt}};
  for (const auto& c : cases) {
    TempDir dir;
    dir.write("extensions/pub.name/package.json", R"({"publisher":"pub","name":"name"})");
    dir.write("extensions/pub.name/.zolt-install.json",
              std::string(R"({"id":"Pub.Name","installedMs":)") + c.installed_ms + "}");
    const auto list = installed_extensions(dir / "extensions");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].id, "Pub.Name");
    EXPECT_EQ(list[0].installed_ms, c.expected) << c.installed_ms;
  }
}

TEST(InstalledList, DisplayNameFallsBackToTheName) {
  struct Case {
    const char* manifest;
    const char* expected;
  };
  // A name between percent signs is an unresolved placeholder and counts as missing, as do an
  // empty name and one that is not a string. With no name to fall back on, the result is empty.
  const Case cases[] = {
      {R"({"displayName":"Nice","name":"my-ext"})", "Nice"},
      {R"({"displayName":"%displayName%","name":"my-ext"})", "my-ext"},
      {R"({"displayName":"","name":"my-ext"})", "my-ext"},
      {R"({"displayName":"%displayName%"})", ""},
      {R"({"displayName":7,"name":"my-ext"})", "my-ext"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    // The folder is called x, so a fallback to the folder's name would show up in the fourth case.
    dir.write("extensions/x/package.json", c.manifest);
    const auto list = installed_extensions(dir / "extensions");
    ASSERT_EQ(list.size(), 1u) << c.manifest;
    EXPECT_EQ(list[0].display_name, c.expected) << c.manifest;
  }
}

// The array is valid JSON but has neither publisher nor name, so the id is two empty parts around
// the dot. The manifest is kept as it was parsed.
TEST(InstalledList, PackageThatIsNotAnObjectStillLists) {
  TempDir dir;
  dir.write("extensions/x/package.json", "[1,2]");
  const auto list = installed_extensions(dir / "extensions");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].id, ".");
  EXPECT_EQ(list[0].manifest, Json::parse("[1,2]"));
}

TEST(InstalledList, SortsByLowerCasedDisplayName) {
  TempDir dir;
  dir.write("extensions/b/package.json", R"({"publisher":"p","name":"b","displayName":"beta"})");
  dir.write("extensions/a1/package.json", R"({"publisher":"p","name":"a1","displayName":"Alpha"})");
  // Equal to a1's name once lowered, so these two tie and the test accepts them in either order.
  dir.write("extensions/a2/package.json", R"({"publisher":"p","name":"a2","displayName":"alpha"})");
  dir.write("extensions/e/package.json", R"({"publisher":"p","name":"e","displayName":"Émile"})");
  const auto ids = ids_of(installed_extensions(dir / "extensions"));
  ASSERT_EQ(ids.size(), 4u);
  EXPECT_EQ(ids[2], "p.b");
  // In UTF-8 the letter begins with the byte 0xC3, above b at 0x62, whether or not it was lowered.
  EXPECT_EQ(ids[3], "p.e") << "é sorts after the ASCII letters, byte by byte";
  EXPECT_TRUE((ids[0] == "p.a1" && ids[1] == "p.a2") || (ids[0] == "p.a2" && ids[1] == "p.a1"));
}

// An icon that cannot be used leaves the field empty but never drops the extension, so each case
// still expects one record.
TEST(InstalledList, IconBecomesADataUrlOrNull) {
  struct Case {
    const char* icon;
    bool has_icon;
  };
  const Case cases[] = {{"images/icon.PNG", true}, {"images/../../outside.png", false}, {"missing.png", false},
                        {"images/icon.bmp", false}, {"images/big.png", false}};
  for (const auto& c : cases) {
    TempDir dir;
    dir.write("outside.png", "x");
    dir.write("extensions/x/images/icon.PNG", std::string(10'000, 'p'));
    dir.write("extensions/x/images/icon.bmp", "bmp");
    dir.write("extensions/x/images/big.png", std::string(5 * 1024 * 1024, 'b'));
    dir.write("extensions/x/package.json", std::string(R"({"name":"x","icon":")") + c.icon + "\"}");
    const auto list = installed_extensions(dir / "extensions");
    ASSERT_EQ(list.size(), 1u) << c.icon;
    EXPECT_EQ(list[0].icon.has_value(), c.has_icon) << c.icon;
    if (c.has_icon) {
      // Three p bytes encode to cHBw. The type is found although the file's extension is in
      // capitals.
      EXPECT_TRUE(list[0].icon->starts_with("data:image/png;base64,cHBw"));
    }
  }
}

TEST(InstalledList, ALinkToAFolderCountsButALinkedManifestDoesNot) {
  TempDir dir;
  dir.write("elsewhere/real/package.json", R"({"publisher":"p","name":"real"})");
  dir.write("elsewhere/manifest.json", R"({"publisher":"p","name":"linked"})");
  // Makes plain a real folder, so that its manifest is the one thing that is a link.
  dir.write("extensions/plain/readme", "");
  ASSERT_EQ(::symlink((dir / "elsewhere/real").c_str(), (dir / "extensions/p.real").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "elsewhere/manifest.json").c_str(), (dir / "extensions/plain/package.json").c_str()), 0);
  EXPECT_EQ(ids_of(installed_extensions(dir / "extensions")), std::vector<std::string>{"p.real"});
}

TEST(InstalledList, JsonHasItsMembersInOrder) {
  // The values follow the order in which the struct declares its fields; the two empty ones are
  // the install time and the icon.
  InstalledExtension item{"p.n", "1", "N", "d", "p", "/x/p.n", std::nullopt, std::nullopt, Json::object()};
  const Json json = installed_extension_json(item);
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  // The names are not in alphabetical order, so this passes only if Json keeps the order of
  // insertion.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "version", "displayName", "description", "publisher", "dir",
                                            "installedMs", "icon", "manifest"}));
  // An absent time is written as null and its key stays, so readers find the same members either
  // way.
  EXPECT_TRUE(json["installedMs"].is_null());
}

}  // namespace
}  // namespace zolt::extensions
