/*
 * Installs and removes extensions in a real temporary folder, with the registry replaced by maps
 * in memory. A test publishes packages into MemoryRegistry, may then tamper with the stored bytes
 * or checksum, and runs install_extension through the fixture, which hands it the registry's two
 * callbacks. The results are checked on three sides: the returned outcome or error, the folder on
 * disk, and the number of downloads. Most refusals are also checked for what they leave behind,
 * since a failed installation must keep the installed copy and drop its temporary files.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/app_error.h"
#include "base/atomic_file.h"
#include "extensions/install_extension.h"
#include "extensions/installed_list.h"
#include "extensions/vsix_builder.h"
#include "support/temp_dir.h"

namespace zolt::extensions {
namespace {

using zolt::test::build_vsix;
using zolt::test::package_json;
using zolt::test::TempDir;
using zolt::test::VsixEntry;

// The registry as installation sees it, served from memory: records by lower-cased id, files by URL.
struct MemoryRegistry {
  // Keyed by lower-cased id, while files and downloads are keyed by URLs that keep the case used
  // in publish. Pub.Ext is thus found as pub.ext, but its package is counted under Pub.Ext.vsix.
  std::map<std::string, Json> records;
  std::map<std::string, std::string> files;
  std::map<std::string, int> downloads;

  // Publishes `id` with a package built from `entries`; the checksum is the package's unless given.
  void publish(const std::string& id, const std::vector<VsixEntry>& entries) {
    // Publishing the same id again overwrites its package, checksum and record. A test that wants
    // a wrong checksum has to change the stored one after this call.
    const std::string bytes = build_vsix(entries);
    const std::string base = "https://registry.test/" + id;
    files[base + ".vsix"] = bytes;
    Json record = {{"namespace", id.substr(0, id.find('.'))}, {"targetPlatform", "universal"}};
    record["files"]["download"] = base + ".vsix";
    record["files"]["sha256"] = base + ".sha256";
    files[base + ".sha256"] = zolt::test::sha256_hex(bytes);
    records[ascii_lower_copy(id)] = record;
  }
  void publish_package(const std::string& id, const std::string& manifest) {
    publish(id, {{"extension/package.json", manifest}});
  }
  static std::string ascii_lower_copy(std::string text) {
    // tolower is undefined for negative values other than EOF, and a plain char may be negative,
    // hence the cast to unsigned char.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  }

  // Both callbacks capture this, so the MemoryRegistry must outlive the InstallRegistry returned
  // here. The version argument is ignored, as each id has one package.
  InstallRegistry registry() {
    InstallRegistry out;
    out.source = "https://registry.test";
    out.record = [this](const std::string& id, const std::optional<std::string>&) -> Result<Json> {
      const auto found = records.find(ascii_lower_copy(id));
      if (found == records.end()) return std::unexpected(AppError::not_found("https://registry.test/" + id));
      return found->second;
    };
    out.download = [this](const Json& record, const std::string& id, const std::string& path) -> Result<std::string> {
      const std::string url = record["files"]["download"].get<std::string>();
      const auto found = files.find(url);
      if (found == files.end()) return std::unexpected(AppError::not_found(url));
      // Counted before the checksum is compared, so a download that is then refused counts as
      // well.
      ++downloads[url];
      const std::string actual = zolt::test::sha256_hex(found->second);
      // Only the first 64 characters, the length of a SHA-256 in hex, are compared. A checksum
      // file that is not there reads as an empty string and so ends as a mismatch.
      const std::string expected = files[record["files"]["sha256"].get<std::string>()].substr(0, 64);
      if (actual != expected) return std::unexpected(AppError::conflict(id + ": the download does not match"));
      // Written only once the checksum matches; after a mismatch there is no file at path.
      TRY(base::write_file_atomically(path, found->second));
      return actual;
    };
    return out;
  }
};

std::vector<std::string> entries_of(const std::string& folder) {
  std::vector<std::string> out;
  // A folder that does not exist gives an empty list, so an empty result does not prove that the
  // folder is there.
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    out.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified, and the tests compare whole lists.
  std::sort(out.begin(), out.end());
  return out;
}

class InstallTest : public ::testing::Test {
 protected:
  // Asks for no particular version. The limits are the defaults of VsixLimits unless a test passes
  // smaller ones.
  Result<InstallOutcome> install(const std::string& id, VsixLimits limits = {}) {
    const InstallRegistry registry = fake.registry();
    const InstallJob job{registry, folder(), limits};
    return install_extension(job, id, std::nullopt);
  }
  // The fixture does not create this folder, so a first installation has to.
  std::string folder() const { return dir / "extensions"; }
  // Nothing but extension folders: no download, staging, old or removed entries left behind.
  void expect_no_leftovers() {
    for (const auto& name : entries_of(folder())) EXPECT_FALSE(name.starts_with(".")) << name;
  }

  TempDir dir;
  MemoryRegistry fake;
};

TEST_F(InstallTest, InstallsWritesTheMarkerAndLists) {
  // Only what lies under extension/ belongs to the installed folder, and that prefix is dropped:
  // extension/out/main.js becomes out/main.js. The manifest and content types beside it are left
  // out, as the folder listing below shows.
  fake.publish("Pub.Ext", {{"extension/", "", VsixEntry::Kind::Folder},
                           {"extension/package.json", package_json("pub", "ext", R"("displayName": "Ext")")},
                           {"extension/out/main.js", "module.exports = {};"},
                           {"extension.vsixmanifest", "<xml/>"},
                           {"[Content_Types].xml", "<xml/>"}});
  const auto outcome = install("Pub.Ext");
  ASSERT_TRUE(outcome) << app_error_message(outcome.error());
  EXPECT_EQ(outcome->installed, std::vector<std::string>{"pub.ext"});
  // The folder is named by the lower-cased id although the package was published as Pub.Ext.
  EXPECT_EQ(entries_of(folder()), std::vector<std::string>{"pub.ext"});
  EXPECT_EQ(entries_of(folder() + "/pub.ext"), (std::vector<std::string>{".zolt-install.json", "out", "package.json"}));
  const Json marker = Json::parse(base::read_file(folder() + "/pub.ext/.zolt-install.json").value());
  EXPECT_EQ(marker["id"], "pub.ext");
  // The marker records the checksum of the package as downloaded, not of the unpacked files.
  EXPECT_EQ(marker["sha256"], zolt::test::sha256_hex(fake.files["https://registry.test/Pub.Ext.vsix"]));
  EXPECT_EQ(marker["source"], "https://registry.test");
  EXPECT_EQ(marker["targetPlatform"], "universal");
  // Large enough to tell milliseconds from seconds since 1970, which would be about a thousand
  // times smaller.
  EXPECT_GT(marker["installedMs"].get<std::uint64_t>(), 1'600'000'000'000ULL);

  // What a fresh run reads back from the disk alone.
  const auto list = installed_extensions(folder());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].id, "pub.ext");
  EXPECT_EQ(list[0].display_name, "Ext");
  EXPECT_TRUE(list[0].installed_ms);
}

TEST_F(InstallTest, AFailedDownloadLeavesTheInstalledCopyAndNoTemporaryFiles) {
  // An installed copy that can be recognised by the word old, which the published package does not
  // contain.
  dir.write("extensions/pub.ext/package.json", package_json("pub", "ext", R"("marker": "old")"));
  fake.publish("pub.ext", {{"extension/package.json", package_json("pub", "ext")}});
  // Has the right length and form, so that only the comparison with the package's real checksum
  // can fail.
  fake.files["https://registry.test/pub.ext.sha256"] = std::string(64, 'a');
  const auto outcome = install("pub.ext");
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().kind(), ErrorKind::Conflict);
  expect_no_leftovers();
  EXPECT_NE(base::read_file(folder() + "/pub.ext/package.json").value().find("old"), std::string::npos);
}

TEST_F(InstallTest, HostileEntryNamesNeverLeaveTheStagingFolder) {
  // Entries that are absolute, contain .. or lie outside extension/ are skipped, and the
  // installation still succeeds. The harmless . in extension/./kept.txt is dropped and the file is
  // kept.
  fake.publish("pub.ext", {{"extension/package.json", package_json("pub", "ext")},
                           {"extension/../escaped-1", "x"},
                           {"extension/../../escaped-2", "x"},
                           {"/tmp/zolt-absolute-escape", "x"},
                           {"extension/a/../../escaped-3", "x"},
                           {"extension/./kept.txt", "kept"},
                           {"../extension/escaped-4", "x"}});
  ASSERT_TRUE(install("pub.ext"));
  EXPECT_EQ(entries_of(folder()), std::vector<std::string>{"pub.ext"});
  // An entry that climbed out of the extensions folder would show up here, and one that stopped
  // inside that folder in the check before.
  EXPECT_EQ(entries_of(dir.path()), std::vector<std::string>{"extensions"});
  EXPECT_EQ(entries_of(folder() + "/pub.ext"), (std::vector<std::string>{".zolt-install.json", "kept.txt",
                                                                        "package.json"}));
  struct stat info {};
  EXPECT_NE(::stat("/tmp/zolt-absolute-escape", &info), 0);
}

TEST_F(InstallTest, LinkEntriesBecomePlainFiles) {
  fake.publish("pub.ext", {{"extension/package.json", package_json("pub", "ext")},
                           {"extension/passwd", "/etc/passwd", VsixEntry::Kind::Link}});
  ASSERT_TRUE(install("pub.ext"));
  struct stat info {};
  // lstat looks at the entry itself. stat would follow a real link to /etc/passwd, report a
  // regular file and hide the mistake.
  ASSERT_EQ(::lstat((folder() + "/pub.ext/passwd").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  // The link's target survives only as the text of the file.
  EXPECT_EQ(base::read_file(folder() + "/pub.ext/passwd").value(), "/etc/passwd");
}

TEST_F(InstallTest, OversizedPackagesAreRefusedAndLeaveNothing) {
  fake.publish("pub.ext", {{"extension/package.json", package_json("pub", "ext")},
                           {"extension/big.bin", std::string(5000, 'z')}});
  // The manifest alone fits into 3000 bytes, and adding the 5000 of big.bin goes past it. The
  // error therefore names big.bin and gives the sum of both as the size.
  const auto unpacked = install("pub.ext", VsixLimits{.unpacked_bytes = 3000, .entries = 100});
  ASSERT_FALSE(unpacked);
  EXPECT_EQ(unpacked.error().kind(), ErrorKind::TooLarge);
  // Refused by the sizes the archive declares, before anything is written, naming the entry.
  EXPECT_EQ(unpacked.error().size(), package_json("pub", "ext").size() + 5000u);
  EXPECT_EQ(app_error_message(unpacked.error()),
            "file is too large to open (" + std::to_string(package_json("pub", "ext").size() + 5000u) +
                " bytes, limit 3000): the VSIX package's entry extension/big.bin, once unpacked");
  expect_no_leftovers();

  // The byte limit is now far above the package's size, so only the number of entries, two where
  // one is allowed, can cause the refusal.
  const auto counted = install("pub.ext", VsixLimits{.unpacked_bytes = 1 << 20, .entries = 1});
  ASSERT_FALSE(counted);
  EXPECT_EQ(counted.error().kind(), ErrorKind::InvalidInput);
  expect_no_leftovers();
  // Holds whether the folder was created and left empty or never created.
  EXPECT_TRUE(entries_of(folder()).empty());
}

TEST_F(InstallTest, PackagesThatAreNotWhatWasAskedFor) {
  struct Case {
    std::vector<VsixEntry> entries;
    ErrorKind kind;
    std::string text;
  };
  // The first two packages lack a manifest, the third has one that does not parse, and the fourth
  // names another publisher, which is a Conflict and not InvalidInput. The texts are compared as
  // beginnings, because the parser's own message follows the opening bracket in the third.
  const std::vector<Case> cases = {
      {{{"extension.vsixmanifest", "<xml/>"}, {"[Content_Types].xml", "x"}}, ErrorKind::InvalidInput,
       "the VSIX package has no extension/package.json"},
      {{{"extension/readme.md", "x"}}, ErrorKind::InvalidInput, "the VSIX package has no extension/package.json"},
      {{{"extension/package.json", "{nope"}}, ErrorKind::InvalidInput, "pub.ext: its package.json is not valid JSON ("},
      {{{"extension/package.json", package_json("other", "ext")}}, ErrorKind::Conflict,
       "the package for pub.ext names itself other.ext; nothing was installed."},
  };
  dir.write("extensions/pub.ext/package.json", package_json("pub", "ext", R"("version2": "old")"));
  for (const auto& c : cases) {
    // Computes a matching checksum for each package, so the refusal comes from its content and not
    // from the download.
    fake.publish("pub.ext", c.entries);
    const auto outcome = install("pub.ext");
    ASSERT_FALSE(outcome) << c.text;
    EXPECT_EQ(outcome.error().kind(), c.kind) << c.text;
    EXPECT_TRUE(outcome.error().text().starts_with(c.text)) << outcome.error().text();
    EXPECT_EQ(entries_of(folder()), std::vector<std::string>{"pub.ext"});
    EXPECT_NE(base::read_file(folder() + "/pub.ext/package.json").value().find("old"), std::string::npos)
        << "the installed copy is untouched";
  }
  // Stored directly, as publish would build a proper archive. The checksum is set to match, which
  // gets the bytes past the download and lets opening the archive fail.
  fake.files["https://registry.test/pub.ext.vsix"] = "this is not a zip archive";
  fake.files["https://registry.test/pub.ext.sha256"] = zolt::test::sha256_hex("this is not a zip archive");
  const auto not_zip = install("pub.ext");
  ASSERT_FALSE(not_zip);
  EXPECT_TRUE(not_zip.error().text().starts_with("not a VSIX package: "));
  expect_no_leftovers();
}

TEST_F(InstallTest, ReinstallReplacesTheWholeFolderAndKeepsThePackagesOwnCase) {
  fake.publish("Pub.Ext", {{"extension/package.json", package_json("pub", "ext")}, {"extension/old.txt", "1"}});
  ASSERT_TRUE(install("Pub.Ext"));
  // The same version again with old.txt gone and new.txt added. Unpacking over the installed
  // folder would leave old.txt behind; replacing the folder does not.
  fake.publish("Pub.Ext", {{"extension/package.json", package_json("pub", "ext")}, {"extension/new.txt", "2"}});
  const auto again = install("Pub.Ext");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->installed, std::vector<std::string>{"pub.ext"});
  EXPECT_EQ(entries_of(folder() + "/pub.ext"), (std::vector<std::string>{".zolt-install.json", "new.txt",
                                                                        "package.json"}));
  // An extension that is asked for by name is downloaded again even when it is already installed.
  EXPECT_EQ(fake.downloads["https://registry.test/Pub.Ext.vsix"], 2);
  expect_no_leftovers();
}

TEST_F(InstallTest, DependenciesOnceEachAndFailuresReported) {
  // Covers the awkward entries at once: pub.a is named as a dependency and in the pack, pub.app
  // names itself, 7 is not a string, pub.missing is not published, and pub.have is already on
  // disk. Below that, pub.a and pub.b need each other, so the walk ends only if it remembers what
  // it has handled.
  fake.publish_package("pub.app", package_json("pub", "app",
                                               R"("extensionDependencies": ["pub.a", "pub.app", 7, "pub.missing"],
                                                  "extensionPack": ["pub.a", "pub.have"])"));
  fake.publish_package("pub.a", package_json("pub", "a", R"("extensionDependencies": ["pub.b"])"));
  fake.publish_package("pub.b", package_json("pub", "b", R"("extensionDependencies": ["pub.a", "pub.gone"])"));
  fake.publish_package("pub.have", package_json("pub", "have"));
  dir.write("extensions/pub.have/package.json", package_json("pub", "have"));
  testing::internal::CaptureStderr();
  const auto outcome = install("pub.app");
  // Ends the capture before the first assertion, since a failed ASSERT returns from the test and
  // would leave stderr captured.
  const std::string errors = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->installed, (std::vector<std::string>{"pub.app", "pub.a", "pub.b"}));
  // pub.gone fails too, but it is needed by pub.b and not by the extension asked for, so it
  // appears neither here nor in the captured log line.
  ASSERT_EQ(outcome->failed.size(), 1u) << "only direct dependencies are reported";
  EXPECT_EQ(outcome->failed[0].id, "pub.missing");
  EXPECT_EQ(outcome->failed[0].needed_by, "pub.app");
  EXPECT_EQ(errors, "[extensions] pub.missing (needed by pub.app): not found: https://registry.test/pub.missing\n");
  // pub.have is published, so a needless download would have been counted. The lookup inserts a 0
  // for a URL that was never fetched.
  EXPECT_EQ(fake.downloads["https://registry.test/pub.have.vsix"], 0);
  EXPECT_EQ(fake.downloads["https://registry.test/pub.a.vsix"], 1);
  const Json json = install_outcome_json(*outcome);
  EXPECT_EQ(json["installed"], Json::parse(R"(["pub.app","pub.a","pub.b"])"));
  EXPECT_EQ(json["failed"][0]["neededBy"], "pub.app");
}

TEST_F(InstallTest, UninstallRemovesTheFolderFoundByAnyCase) {
  dir.write("extensions/pub.ext/package.json", package_json("pub", "ext"));
  dir.write("extensions/pub.ext/deep/file", "x");
  // A valid id that is not installed is NotFound, in the spelling given; an id that breaks the
  // rule is InvalidInput.
  const auto missing = uninstall_extension(folder(), "Pub.Other");
  ASSERT_FALSE(missing);
  EXPECT_EQ(app_error_message(missing.error()), "not found: Pub.Other");
  EXPECT_EQ(uninstall_extension(folder(), "bad id").error().kind(), ErrorKind::InvalidInput);
  // The folder is pub.ext on disk, so the id has to be matched without regard to case, and the
  // nested folder must go with it.
  ASSERT_TRUE(uninstall_extension(folder(), "PUB.Ext"));
  EXPECT_TRUE(entries_of(folder()).empty());
  // The second removal fails, as the folder is already gone.
  EXPECT_FALSE(uninstall_extension(folder(), "pub.ext"));
}

}  // namespace
}  // namespace zolt::extensions
