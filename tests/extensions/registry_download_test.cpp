// Downloading a version's package: the file matches the registry's SHA-256 or nothing is kept, and
// only allowed addresses are fetched, at every redirect.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "extensions/registry_client.h"
#include "fake_registry.h"
#include "support/temp_dir.h"

namespace zolt::extensions {
namespace {

using test::FakeRegistry;

// Binary mode keeps the bytes exactly as stored, so the result can be compared with the package. A
// file that cannot be opened gives an empty string, which differs from the package, so a missing
// download fails the comparison instead of passing unnoticed.
std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

// Each test gets its own fake registry with one package, a client pointed at it and an empty
// folder for the download. A test sets its faults first and then calls download(), which looks the
// record up and passes it on with the target path.
class RegistryDownloadTest : public ::testing::Test {
 protected:
  RegistryDownloadTest() {
    package =
        test::zip_bytes({{"extension/package.json", R"({"publisher": "acme", "name": "hello", "version": "1.0.0"})"}});
    // The file name is the one the registry's download path ends in, and the same bytes stay in
    // the package member, so a test can compare what arrived with what was served.
    registry.root.write("acme.hello-1.0.0.vsix", package);
    client.base_url = registry.api();
    client.platform = "linux-x64";
  }

  // Looks the record up anew at each call, so a fault set earlier in the test is already in it. A
  // failed lookup is reported here and an empty value goes on to the download, which then fails in
  // the test as well.
  Json record() {
    auto found = registry_extension(client, "acme.hello", std::string("1.0.0"));
    EXPECT_TRUE(found) << app_error_message(found.error());
    return found.value_or(Json());
  }

  Result<VsixDownload> download() { return registry_download_vsix(client, record(), "acme.hello", target); }

  FakeRegistry registry;
  RegistryClient client;
  std::string package;
  zolt::test::TempDir out;
  // Must stay declared after the folder, because members are initialised in declaration order and
  // the path is built from it.
  std::string target = out.path() + "/.download-1.vsix";
};

TEST_F(RegistryDownloadTest, WritesThePackageWhenItMatchesTheChecksum) {
  const auto done = download();
  ASSERT_TRUE(done) << app_error_message(done.error());
  EXPECT_EQ(file_bytes(target), package);
  EXPECT_EQ(done->bytes, package.size());
  // SHA-256 gives 32 bytes, and two hex digits for each make 64 characters.
  EXPECT_EQ(done->sha256.size(), 64u);
}

TEST_F(RegistryDownloadTest, MismatchedChecksumKeepsNothing) {
  registry.faults({{"badSha", {"acme.hello"}}});
  const auto done = download();
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().kind(), ErrorKind::Conflict);
  EXPECT_TRUE(
      app_error_message(done.error()).starts_with("acme.hello: the download does not match the registry's SHA-256"));
  // Returning an error is not enough: the target must be gone too, or a later step could pick up a
  // package that failed its check.
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(RegistryDownloadTest, PackageWithoutAChecksumIsRefused) {
  registry.faults({{"noSha", {"acme.hello"}}});
  const auto done = download();
  ASSERT_FALSE(done);
  EXPECT_EQ(app_error_message(done.error()),
            "acme.hello: the registry offers no SHA-256 for it; nothing was installed.");
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(RegistryDownloadTest, AddressesThatAreNotAllowedAreNeverFetched) {
  // It holds the same package at a working address, so a fetch that got this far would succeed and
  // show up in its request list.
  FakeRegistry elsewhere;  // another origin on this computer
  elsewhere.root.write("acme.hello-1.0.0.vsix", package);
  const std::string other = elsewhere.api() + "/acme/hello/1.0.0/file/acme.hello-1.0.0.vsix";
  struct Case {
    const char* what;
    Json faults;
  };
  // The first two cases put the refused address into the record itself. The third starts from the
  // registry's own address and only the redirect leads away, so the check has to be repeated after
  // the first response.
  const Case cases[] = {
      {"plain http elsewhere", {{"downloadUrl", {{"acme.hello", "http://example.invalid/acme.hello-1.0.0.vsix"}}}}},
      {"another local origin", {{"downloadUrl", {{"acme.hello", other}}}}},
      {"a redirect to another origin", {{"redirectDownload", {{"acme.hello", other}}}}},
  };
  for (const auto& c : cases) {
    registry.faults(c.faults);
    const auto done = download();
    ASSERT_FALSE(done) << c.what;
    EXPECT_EQ(done.error().kind(), ErrorKind::Network) << c.what;
    // The kind alone proves little here, because a name under .invalid never resolves and the
    // download would fail anyway. The text shows that the address was turned down by the rule.
    EXPECT_NE(app_error_message(done.error()).find("not an allowed address"), std::string::npos)
        << c.what << ": " << app_error_message(done.error());
    EXPECT_FALSE(std::filesystem::exists(target)) << c.what;
  }
  // An error could also come after a request was sent, so the other server's own list is what
  // proves that nothing reached it.
  EXPECT_TRUE(elsewhere.requests().empty());
}

TEST_F(RegistryDownloadTest, RedirectOnTheRegistrysOwnOriginIsFollowed) {
  // This is the package's real path on the same registry. The record names /moved.vsix instead, so
  // the download succeeds only if the redirect is followed.
  const std::string moved = "/api/acme/hello/1.0.0/file/acme.hello-1.0.0.vsix";
  registry.faults(
      {{"redirect", {{"/moved.vsix", moved}}}, {"downloadUrl", {{"acme.hello", registry.origin() + "/moved.vsix"}}}});
  const auto done = download();
  ASSERT_TRUE(done) << app_error_message(done.error());
  EXPECT_EQ(file_bytes(target), package);
}

TEST_F(RegistryDownloadTest, EndlessRedirectsEndTheRequest) {
  registry.faults({{"redirect", {{"/loop", "/loop"}}}, {"downloadUrl", {{"acme.hello", registry.origin() + "/loop"}}}});
  const auto done = download();
  ASSERT_FALSE(done);
  EXPECT_EQ(app_error_message(done.error()), "could not reach the registry: too many redirects");
  std::size_t loops = 0;
  for (const auto& path : registry.requests()) loops += path == "/loop" ? 1 : 0;
  // The request list also holds the record lookup, so only /loop is counted. Five requests are the
  // first one and four followed redirects, after which the client gives up.
  EXPECT_EQ(loops, 5u);
}

TEST_F(RegistryDownloadTest, RecordWithoutADownloadIsNotFound) {
  // An empty object takes the place of a looked-up record, so the missing download is noticed from
  // the record alone.
  const auto done = registry_download_vsix(client, Json::object(), "acme.hello", target);
  ASSERT_FALSE(done);
  EXPECT_EQ(app_error_message(done.error()), "not found: acme.hello: the registry has no download for it");
}

}  // namespace
}  // namespace zolt::extensions
