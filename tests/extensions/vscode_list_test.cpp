// The list of extensions installed for VS Code, read from a fixture home folder.
#include "extensions/vscode_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace zolt::extensions {
namespace {

// Joins id and version into one text so that a mismatch prints readably; an entry without a
// version ends in a bare @.
std::vector<std::string> pairs(const std::vector<VscodeExtension>& list) {
  std::vector<std::string> out;
  for (const auto& item : list) out.push_back(item.id + "@" + item.version);
  return out;
}

TEST(VscodeList, ReadsExtensionsJsonSortedAndWithoutCaseDuplicates) {
  zolt::test::TempDir home;
  home.write(".vscode/extensions/extensions.json", R"([
    {"identifier": {"id": "b.x"}, "version": "1.0.0"},
    {"identifier": {"id": "Pub.Name"}, "version": "1.0.0"},
    {"identifier": {"id": "A.y"}},
    {"identifier": {"id": 5}, "version": "9"},
    {"identifier": {"id": "pub.name"}, "version": "2.0.0"},
    {"identifier": {"id": "a.z"}, "version": "3"}])");
  home.write(".vscode/extensions/c.folder-1.0.0/package.json", "{}");
  // Sorting ignores letter case, since byte order would put Pub.Name before a.z. Of two ids that
  // differ only in case the first in the file wins, here version 1.0.0. An id that is not a string
  // is skipped, a missing version stays empty, and c.folder is absent because the list file was
  // readable.
  EXPECT_EQ(pairs(vscode_installed_extensions(home.path())),
            (std::vector<std::string>{"A.y@", "a.z@3", "b.x@1.0.0", "Pub.Name@1.0.0"}));
}

TEST(VscodeList, EmptyListFileHidesTheFolder) {
  zolt::test::TempDir home;
  // An empty array is a valid answer, unlike a missing or broken file, so the folder names are not
  // consulted.
  home.write(".vscode/extensions/extensions.json", "[]");
  home.write(".vscode/extensions/pub.name-1.0.0/package.json", "{}");
  EXPECT_TRUE(vscode_installed_extensions(home.path()).empty());
}

TEST(VscodeList, FolderNamesGiveIdAndVersionWithoutAListFile) {
  zolt::test::TempDir home;
  // Only the first name gives an entry, and the hyphen inside its publisher stays in the id. The
  // name with a platform after its version, the dot folder, the name without a version and the id
  // with an empty piece give none.
  for (const char* name : {"pub-x.name-2.1.0", "pub.name-1.0.0-linux-x64", ".obsolete", "notes", "bad..id-1.0"}) {
    home.write(std::string(".vscode/extensions/") + name + "/package.json", "{}");
  }
  // A list file that does not parse counts as absent, which is what sends the reader to the folder
  // names.
  home.write(".vscode/extensions/extensions.json", "{not json");
  EXPECT_EQ(pairs(vscode_installed_extensions(home.path())), std::vector<std::string>{"pub-x.name@2.1.0"});
}

TEST(VscodeList, ListFileThatIsALinkOrNoFolderGivesNothingFromIt) {
  zolt::test::TempDir home;
  home.write("elsewhere.json", R"([{"identifier": {"id": "sneaky.link"}, "version": "1.0.0"}])");
  home.write(".vscode/extensions/pub.name-1.0.0/package.json", "{}");
  // The link's target is a valid list, so sneaky.link would appear if the link were followed. The
  // folder names are used in its place.
  std::filesystem::create_symlink(home.path() + "/elsewhere.json", home.path() + "/.vscode/extensions/extensions.json");
  EXPECT_EQ(pairs(vscode_installed_extensions(home.path())), std::vector<std::string>{"pub.name@1.0.0"});
  EXPECT_TRUE(vscode_installed_extensions(home.path() + "/missing").empty());
}

TEST(VscodeList, HomeComesFromTheFirstVariableSet) {
  zolt::test::ScopedEnv env;
  env.set("ZOLT_VSCODE_HOME", "/a").set("USERPROFILE", "/b").set("HOME", "/c");
  EXPECT_EQ(vscode_home_from_environment(), "/a");
  env.unset("ZOLT_VSCODE_HOME");
  EXPECT_EQ(vscode_home_from_environment(), "/b");
  // A variable that is set but empty still counts as set and gives an empty path. Only when all
  // three are unset is there no value, as the last check shows.
  env.unset("USERPROFILE").set("HOME", "");
  EXPECT_EQ(vscode_home_from_environment(), "");
  env.unset("HOME");
  EXPECT_FALSE(vscode_home_from_environment());
}

}  // namespace
}  // namespace zolt::extensions
