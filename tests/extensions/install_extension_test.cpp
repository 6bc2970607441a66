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
#include "extensions/vsix_download.h"
#include "support/temp_dir.h"

namespace zolt::extensions {
namespace {

using test::build_vsix;
using test::package_json;
using test::TempDir;
using test::VsixEntry;

// The registry as installation sees it: records by lower-cased id, files by URL, served from memory in
// small pieces with their length announced (or a made-up one).
struct FakeRegistry {
  std::map<std::string, Json> records;
  std::map<std::string, std::string> files;
  std::map<std::string, std::string> announced;
  std::map<std::string, int> downloads;

  // Publishes `id` with a package built from `entries`; the checksum is the package's unless given.
  void publish(const std::string& id, const std::vector<VsixEntry>& entries, std::optional<std::string> sha = {},
               bool with_checksum = true) {
    const std::string bytes = build_vsix(entries);
    const std::string base = "https://registry.test/" + id;
    files[base + ".vsix"] = bytes;
    Json record = {{"namespace", id.substr(0, id.find('.'))}, {"targetPlatform", "universal"}};
    record["files"]["download"] = base + ".vsix";
    if (with_checksum) {
      record["files"]["sha256"] = base + ".sha256";
      files[base + ".sha256"] = sha.value_or(test::sha256_hex(bytes)) + "  " + id + ".vsix\n";
    }
    records[ascii_lower_copy(id)] = record;
  }
  void publish_package(const std::string& id, const std::string& manifest) {
    publish(id, {{"extension/package.json", manifest}});
  }
  static std::string ascii_lower_copy(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  }

  InstallRegistry registry() {
    InstallRegistry out;
    out.source = "https://registry.test";
    out.record = [this](const std::string& id, const std::optional<std::string>&) -> Result<Json> {
      const auto found = records.find(ascii_lower_copy(id));
      if (found == records.end()) return std::unexpected(AppError::not_found("https://registry.test/" + id));
      return found->second;
    };
    out.text = [this](const std::string& url, std::size_t) -> Result<std::string> {
      const auto found = files.find(url);
      if (found == files.end()) return std::unexpected(AppError::not_found(url));
      return found->second;
    };
    out.get = [this](const std::string& url, const InstallBodySink& sink) -> Result<base::HttpAnswer> {
      const auto found = files.find(url);
      if (found == files.end()) return std::unexpected(AppError::not_found(url));
      ++downloads[url];
      base::HttpAnswer head;
      head.status = 200;
      head.headers.emplace_back("Content-Length", announced.contains(url) ? announced[url]
                                                                           : std::to_string(found->second.size()));
      const std::string& body = found->second;
      for (std::size_t at = 0; at < body.size(); at += 1000) {
        TRY(sink(head, std::string_view(body).substr(at, 1000)));
      }
      return head;
    };
    return out;
  }
};

std::vector<std::string> entries_of(const std::string& folder) {
  std::vector<std::string> out;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    out.push_back(entry.path().filename().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

class InstallTest : public ::testing::Test {
 protected:
  Result<InstallOutcome> install(const std::string& id, VsixLimits limits = {}) {
    const InstallRegistry registry = fake.registry();
    const InstallJob job{registry, folder(), limits};
    return install_extension(job, id, std::nullopt);
  }
  std::string folder() const { return dir / "extensions"; }
  // Nothing but extension folders: no download, staging, old or removed entries left behind.
  void expect_no_leftovers() {
    for (const auto& name : entries_of(folder())) EXPECT_FALSE(name.starts_with(".")) << name;
  }

  TempDir dir;
  FakeRegistry fake;
};

TEST_F(InstallTest, InstallsWritesTheMarkerAndLists) {
  fake.publish("Pub.Ext", {{"extension/", "", VsixEntry::Kind::Folder},
                           {"extension/package.json", package_json("pub", "ext", R"("displayName": "Ext")")},
                           {"extension/out/main.js", "module.exports = {};"},
                           {"extension.vsixmanifest", "<xml/>"},
                           {"[Content_Types].xml", "<xml/>"}});
  const auto outcome = install("Pub.Ext");
  ASSERT_TRUE(outcome) << app_error_message(outcome.error());
  EXPECT_EQ(outcome->installed, std::vector<std::string>{"pub.ext"});
  EXPECT_EQ(entries_of(folder()), std::vector<std::string>{"pub.ext"});
  EXPECT_EQ(entries_of(folder() + "/pub.ext"), (std::vector<std::string>{".zolt-install.json", "out", "package.json"}));
  const Json marker = Json::parse(base::read_file(folder() + "/pub.ext/.zolt-install.json").value());
  EXPECT_EQ(marker["id"], "pub.ext");
  EXPECT_EQ(marker["sha256"], test::sha256_hex(fake.files["https://registry.test/Pub.Ext.vsix"]));
  EXPECT_EQ(marker["source"], "https://registry.test");
  EXPECT_EQ(marker["targetPlatform"], "universal");
  EXPECT_GT(marker["installedMs"].get<std::uint64_t>(), 1'600'000'000'000ULL);

  // What a fresh run reads back from the disk alone.
  const auto list = installed_extensions(folder());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].id, "pub.ext");
  EXPECT_EQ(list[0].display_name, "Ext");
  EXPECT_TRUE(list[0].installed_ms);
}

TEST_F(InstallTest, ChecksumMismatchInstallsNothing) {
  fake.publish("pub.ext", {{"extension/package.json", package_json("pub", "ext")}}, std::string(64, 'a'));
  const auto outcome = install("pub.ext");
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().kind(), ErrorKind::Conflict);
  EXPECT_TRUE(outcome.error().text().starts_with("pub.ext: the download does not match the registry's SHA-256 (got "));
  EXPECT_TRUE(outcome.error().text().ends_with("expected " + std::string(64, 'a') + "); nothing was installed."));
  EXPECT_TRUE(entries_of(folder()).empty());
}

TEST_F(InstallTest, ChecksumTextForms) {
  const std::string manifest = package_json("pub", "ext");
  struct Case {
    std::string text;
    bool accepted;
  };
  const std::string bytes = build_vsix({{"extension/package.json", manifest}});
  const std::string sha = test::sha256_hex(bytes);
  std::string upper = sha;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const Case cases[] = {{sha, true}, {upper + "\n", true}, {"\t" + sha + "  pub.ext.vsix", true},
                        {sha.substr(1), false}, {sha + "0", false}, {"", false}};
  for (const auto& c : cases) {
    const auto parsed = registry_sha256_parse(c.text);
    EXPECT_EQ(parsed.has_value(), c.accepted) << c.text;
    if (parsed) {
      EXPECT_EQ(*parsed, sha);
    }
  }
  fake.publish("pub.ext", {{"extension/package.json", manifest}}, sha.substr(1));
  EXPECT_EQ(install("pub.ext").error().text(), "pub.ext: the registry's SHA-256 is not readable");
}

TEST_F(InstallTest, ADownloadWithoutAChecksumIsRefused) {
  fake.publish("pub.ext", {{"extension/package.json", package_json("pub", "ext")}}, std::nullopt, false);
  const auto outcome = install("pub.ext");
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().kind(), ErrorKind::Network);
  EXPECT_EQ(fake.downloads["https://registry.test/pub.ext.vsix"], 0);
  EXPECT_TRUE(entries_of(folder()).empty());
}

TEST_F(InstallTest, HostileEntryNamesNeverLeaveTheStagingFolder) {
  fake.publish("pub.ext", {{"extension/package.json", package_json("pub", "ext")},
                           {"extension/../escaped-1", "x"},
                           {"extension/../../escaped-2", "x"},
                           {"/tmp/zolt-absolute-escape", "x"},
                           {"extension/a/../../escaped-3", "x"},
                           {"extension/./kept.txt", "kept"},
                           {"../extension/escaped-4", "x"}});
  ASSERT_TRUE(install("pub.ext"));
  EXPECT_EQ(entries_of(folder()), std::vector<std::string>{"pub.ext"});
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
  ASSERT_EQ(::lstat((folder() + "/pub.ext/passwd").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(base::read_file(folder() + "/pub.ext/passwd").value(), "/etc/passwd");
}

TEST_F(InstallTest, OversizedPackagesAreRefusedAndLeaveNothing) {
  fake.publish("pub.ext", {{"extension/package.json", package_json("pub", "ext")},
                           {"extension/big.bin", std::string(5000, 'z')}});
  const auto unpacked = install("pub.ext", VsixLimits{.unpacked_bytes = 3000, .entries = 100});
  ASSERT_FALSE(unpacked);
  EXPECT_EQ(unpacked.error().kind(), ErrorKind::TooLarge);
  EXPECT_EQ(unpacked.error().size(), 3001u) << "the copy stops one byte past the allowance";
  expect_no_leftovers();

  const auto counted = install("pub.ext", VsixLimits{.unpacked_bytes = 1 << 20, .entries = 1});
  ASSERT_FALSE(counted);
  EXPECT_EQ(counted.error().kind(), ErrorKind::InvalidInput);
  expect_no_leftovers();
  EXPECT_TRUE(entries_of(folder()).empty());
}

TEST_F(InstallTest, AnAnnouncedLengthAboveTheLimitFailsBeforeAnyFileIsWritten) {
  fake.publish("pub.ext", {{"extension/package.json", package_json("pub", "ext")}});
  const std::string url = "https://registry.test/pub.ext.vsix";
  fake.announced[url] = "+419430401";
  const auto outcome = install("pub.ext");
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().kind(), ErrorKind::TooLarge);
  EXPECT_EQ(outcome.error().text(), url);
  EXPECT_EQ(outcome.error().size(), 419'430'401u);
  EXPECT_TRUE(entries_of(folder()).empty());
  fake.announced[url] = "419430400";
  EXPECT_TRUE(install("pub.ext"));
}

TEST_F(InstallTest, PackagesThatAreNotWhatWasAskedFor) {
  struct Case {
    std::vector<VsixEntry> entries;
    ErrorKind kind;
    std::string text;
  };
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
    fake.publish("pub.ext", c.entries);
    const auto outcome = install("pub.ext");
    ASSERT_FALSE(outcome) << c.text;
    EXPECT_EQ(outcome.error().kind(), c.kind) << c.text;
    EXPECT_TRUE(outcome.error().text().starts_with(c.text)) << outcome.error().text();
    EXPECT_EQ(entries_of(folder()), std::vector<std::string>{"pub.ext"});
    EXPECT_NE(base::read_file(folder() + "/pub.ext/package.json").value().find("old"), std::string::npos)
        << "the installed copy is untouched";
  }
  fake.files["https://registry.test/pub.ext.vsix"] = "this is not a zip archive";
  fake.files["https://registry.test/pub.ext.sha256"] = test::sha256_hex("this is not a zip archive");
  const auto not_zip = install("pub.ext");
  ASSERT_FALSE(not_zip);
  EXPECT_TRUE(not_zip.error().text().starts_with("not a VSIX package: "));
  expect_no_leftovers();
}

TEST_F(InstallTest, ReinstallReplacesTheWholeFolderAndKeepsThePackagesOwnCase) {
  fake.publish("Pub.Ext", {{"extension/package.json", package_json("pub", "ext")}, {"extension/old.txt", "1"}});
  ASSERT_TRUE(install("Pub.Ext"));
  fake.publish("Pub.Ext", {{"extension/package.json", package_json("pub", "ext")}, {"extension/new.txt", "2"}});
  const auto again = install("Pub.Ext");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->installed, std::vector<std::string>{"pub.ext"});
  EXPECT_EQ(entries_of(folder() + "/pub.ext"), (std::vector<std::string>{".zolt-install.json", "new.txt",
                                                                        "package.json"}));
  EXPECT_EQ(fake.downloads["https://registry.test/Pub.Ext.vsix"], 2);
  expect_no_leftovers();
}

TEST_F(InstallTest, DependenciesOnceEachAndFailuresReported) {
  fake.publish_package("pub.app", package_json("pub", "app",
                                               R"("extensionDependencies": ["pub.a", "pub.app", 7, "pub.missing"],
                                                  "extensionPack": ["pub.a", "pub.have"])"));
  fake.publish_package("pub.a", package_json("pub", "a", R"("extensionDependencies": ["pub.b"])"));
  fake.publish_package("pub.b", package_json("pub", "b", R"("extensionDependencies": ["pub.a", "pub.gone"])"));
  fake.publish_package("pub.have", package_json("pub", "have"));
  dir.write("extensions/pub.have/package.json", package_json("pub", "have"));
  testing::internal::CaptureStderr();
  const auto outcome = install("pub.app");
  const std::string errors = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->installed, (std::vector<std::string>{"pub.app", "pub.a", "pub.b"}));
  ASSERT_EQ(outcome->failed.size(), 1u) << "only direct dependencies are reported";
  EXPECT_EQ(outcome->failed[0].id, "pub.missing");
  EXPECT_EQ(outcome->failed[0].needed_by, "pub.app");
  EXPECT_EQ(errors, "[extensions] pub.missing (needed by pub.app): not found: https://registry.test/pub.missing\n");
  EXPECT_EQ(fake.downloads["https://registry.test/pub.have.vsix"], 0);
  EXPECT_EQ(fake.downloads["https://registry.test/pub.a.vsix"], 1);
  const Json json = install_outcome_json(*outcome);
  EXPECT_EQ(json["installed"], Json::parse(R"(["pub.app","pub.a","pub.b"])"));
  EXPECT_EQ(json["failed"][0]["neededBy"], "pub.app");
}

TEST_F(InstallTest, UninstallRemovesTheFolderFoundByAnyCase) {
  dir.write("extensions/pub.ext/package.json", package_json("pub", "ext"));
  dir.write("extensions/pub.ext/deep/file", "x");
  const auto missing = uninstall_extension(folder(), "Pub.Other");
  ASSERT_FALSE(missing);
  EXPECT_EQ(app_error_message(missing.error()), "not found: Pub.Other");
  EXPECT_EQ(uninstall_extension(folder(), "bad id").error().kind(), ErrorKind::InvalidInput);
  ASSERT_TRUE(uninstall_extension(folder(), "PUB.Ext"));
  EXPECT_TRUE(entries_of(folder()).empty());
  EXPECT_FALSE(uninstall_extension(folder(), "pub.ext"));
}

}  // namespace
}  // namespace zolt::extensions
