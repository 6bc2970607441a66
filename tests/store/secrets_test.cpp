/*
 * Checks the rules for secret names and values, the JSON credentials file and the keyring backend
 * through the same secret_set, secret_get and secret_delete calls a program would use. The fixture
 * redirects the environment to a temporary folder and selects the file backend before each of its
 * tests, so the paths and bytes on disk can be compared exactly. Environment and backend are state
 * of the whole process; the fixture puts back only the variables. The two keyring tests skip
 * themselves unless the session or a variable provides what they need.
 */
#include "store/secrets.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "base/uuid.h"
#include "store/secret_file.h"
#include "store/secret_service.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace zolt::store {
namespace {

namespace fs = std::filesystem;

// Masks off the file type and keeps the permission, setuid, setgid and sticky bits, so a result
// can be compared with 0600 as a whole. If stat fails, the test is marked failed and the zeroed
// struct yields mode 0.
mode_t mode_of(const std::string& path) {
  struct stat info{};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Points every variable the store reads at a fresh folder, and puts them back afterwards.
class SecretFileTest : public ::testing::Test {
 protected:
  SecretFileTest() {
    // Has to run before the first setenv below, or the redirected values would be saved as the
    // originals. An empty optional records that a variable was unset, which differs from being set
    // to an empty string.
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "TMPDIR", "ZOLT_CREDENTIAL_PREFIX"}) {
      const char* value = std::getenv(name);
      m_saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
    ::setenv("HOME", (dir / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    ::setenv("TMPDIR", (dir / "tmp").c_str(), 1);
    // Only the temporary folder is created; the config folder stays absent so that tests can tell
    // whether the store made it.
    fs::create_directories(dir / "tmp");
    ::unsetenv("ZOLT_CREDENTIAL_PREFIX");
    // Selected explicitly so that a keyring running in the session has no influence on the file
    // tests.
    set_secret_backend(SecretBackend::File);
  }
  ~SecretFileTest() override {
    // A variable that was unset before is removed again instead of being left as an empty string.
    for (const auto& [name, value] : m_saved) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

  std::string default_file() { return dir / "config/ZOLTMIRVA/credentials.json"; }

  test::TempDir dir;

 private:
  std::map<std::string, std::optional<std::string>> m_saved;
};

TEST(SecretRules, NamesAndValues) {
  // 300 characters is the longest accepted name; the list below starts with 301 to pin the other
  // side of the limit.
  EXPECT_TRUE(check_secret_name(std::string(300, 'n')).has_value());
  EXPECT_TRUE(check_secret_name("mcp/server one/\xC3\xA9").has_value());
  // Refused are an over-long and an empty name, control characters (tab, DEL and U+0085, written
  // C2 85) and bytes that are not UTF-8, as FF never occurs in it. The literal is split after \x85
  // because the following b would otherwise be read as another hex digit.
  for (const std::string& bad : std::vector<std::string>{std::string(301, 'n'), "", "a\tb",
                                                         "a\xC2\x85"
                                                         "b",
                                                         "\x7f",
                                                         "bad\xFF"
                                                         "utf8"}) {
    const auto refused = check_secret_name(bad);
    ASSERT_FALSE(refused.has_value()) << bad;
    EXPECT_EQ(app_error_message(refused.error()), "invalid input: invalid secret name");
  }
  // The limit counts bytes: 2560 fit, 2561 do not, and an empty value is a value like another.
  EXPECT_TRUE(check_secret_value(std::string(2560, 'v')).has_value());
  EXPECT_TRUE(check_secret_value("").has_value());
  EXPECT_EQ(check_secret_value(std::string(2561, 'v')).error().text(),
            "the value is 2561 bytes; the credential store holds at most 2560");
}

TEST_F(SecretFileTest, FirstSetCreatesAPrivateFileInItsExactFormat) {
  ASSERT_TRUE(secret_set("github-token", "gho_1").has_value());
  ASSERT_TRUE(secret_set("voice/groq-api-key", "a\"b\n").has_value());
  ASSERT_TRUE(secret_set("empty", "").has_value());
  // The names were set in another order, so this also pins the sorting by key, along with the
  // two-space indent, the JSON escapes and the lack of a final newline.
  EXPECT_EQ(test::file_text(default_file()),
            "{\n  \"ZOLTMIRVA/empty\": \"\",\n  \"ZOLTMIRVA/github-token\": \"gho_1\",\n"
            "  \"ZOLTMIRVA/voice/groq-api-key\": \"a\\\"b\\n\"\n}");
  EXPECT_EQ(mode_of(default_file()), 0600u);
  EXPECT_EQ(mode_of(dir / "config/ZOLTMIRVA"), 0700u);
  EXPECT_EQ(secret_get("github-token").value(), std::optional<std::string>("gho_1"));
  EXPECT_EQ(secret_get("unknown").value(), std::nullopt);
  ASSERT_TRUE(secret_delete("github-token").has_value());
  ASSERT_TRUE(secret_delete("voice/groq-api-key").has_value());
  ASSERT_TRUE(secret_delete("empty").has_value());
  // Deleting the last name leaves an empty object; the file itself stays.
  EXPECT_EQ(test::file_text(default_file()), "{}");
  // No temporary files are left behind.
  for (const auto& entry : fs::directory_iterator(dir / "config/ZOLTMIRVA")) {
    const auto name = entry.path().filename().string();
    // The lock file may remain beside the credentials; any other name would be a leftover of
    // writing.
    EXPECT_TRUE(name == "credentials.json" || name == "credentials.json.lock") << name;
  }
}

TEST_F(SecretFileTest, ReadsAndDeletesNeverCreateTheFile) {
  EXPECT_EQ(secret_get("x").value(), std::nullopt);
  EXPECT_TRUE(secret_delete("x").has_value());
  // Neither looking up nor deleting a missing name may create even the folder.
  EXPECT_FALSE(fs::exists(dir / "config"));
  ASSERT_TRUE(secret_set("x", "1").has_value());
  // The time is compared as well as the text, because a rewrite with identical bytes would show
  // only in the time.
  const auto before = fs::last_write_time(default_file());
  const std::string text = test::file_text(default_file());
  EXPECT_TRUE(secret_delete("not-there").has_value());
  EXPECT_EQ(fs::last_write_time(default_file()), before);
  EXPECT_EQ(test::file_text(default_file()), text);
}

TEST_F(SecretFileTest, DamagedFileFailsEveryOperationAndStaysUntouched) {
  // The three texts fail at different depths: valid JSON that is no object, an object whose value
  // is no string, and text that does not parse.
  for (const std::string damaged : {"[1, 2]", "{\"ZOLTMIRVA/a\": 5}", "{not json"}) {
    fs::create_directories(dir / "config/ZOLTMIRVA");
    {
      // The inner scope closes the stream, so the damaged text is on disk before the store reads
      // it.
      std::ofstream(default_file()) << damaged;
    }
    const auto get = secret_get("a");
    ASSERT_FALSE(get.has_value()) << damaged;
    EXPECT_EQ(get.error().kind(), ErrorKind::Internal);
    EXPECT_TRUE(get.error().text().starts_with(default_file() + " is damaged: ")) << get.error().text();
    EXPECT_FALSE(secret_set("a", "b").has_value());
    EXPECT_FALSE(secret_delete("a").has_value());
    // A set that started over from an empty object would wipe out whatever could still be rescued
    // by hand.
    EXPECT_EQ(test::file_text(default_file()), damaged);
  }
}

TEST_F(SecretFileTest, FileLocationFollowsTheEnvironment) {
  ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
  // A relative XDG_CONFIG_HOME is ignored, and the path falls back to .config below HOME.
  EXPECT_EQ(credentials_file_path(credential_prefix()).value(), dir / "home/.config/ZOLTMIRVA/credentials.json");
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("HOME");
  EXPECT_EQ(credentials_file_path("ZOLTMIRVA").error().text(), "no home folder to keep the value in");
  ::setenv("ZOLT_CREDENTIAL_PREFIX", "   ", 1);
  // A prefix of blanks counts as not set and gives the default one.
  EXPECT_EQ(credential_prefix(), "ZOLTMIRVA");
}

// Another prefix keeps its file in this user's own 0700 folder of the temporary folder.
TEST_F(SecretFileTest, OtherPrefixLivesInAPrivateTemporaryFolder) {
  ::setenv("ZOLT_CREDENTIAL_PREFIX", "two words", 1);
  EXPECT_EQ(credential_key("github-token"), "two words/github-token");
  ASSERT_TRUE(secret_set("github-token", "t").has_value());
  const std::string folder = dir / ("tmp/zolt-credentials-" + std::to_string(::geteuid()));
  // The blank becomes an underscore in the file name only; the key inside the file keeps it, as
  // the expected text below shows.
  const std::string file = folder + "/zolt-credentials-two_words.json";
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(test::file_text(file), "{\n  \"two words/github-token\": \"t\"\n}");
  EXPECT_FALSE(fs::exists(dir / "config"));
  EXPECT_EQ(secret_get("github-token").value(), std::optional<std::string>("t"));
}

TEST_F(SecretFileTest, ForeignOrOpenTemporaryFolderIsRefused) {
  ::setenv("ZOLT_CREDENTIAL_PREFIX", "test", 1);
  const std::string folder = dir / ("tmp/zolt-credentials-" + std::to_string(::geteuid()));
  // Somebody made the folder open to others, or put a link there: nothing is written through it.
  fs::create_directory(folder);
  fs::permissions(folder, fs::perms(0755));
  EXPECT_EQ(secret_set("a", "b").error().kind(), ErrorKind::Io);
  // This works only because the refused set left the folder empty; fs::remove throws on a folder
  // with content.
  fs::remove(folder);
  fs::create_directory(dir / "elsewhere");
  // The target has the right owner and mode, so the link itself is the only thing left to refuse.
  fs::permissions(dir / "elsewhere", fs::perms(0700));
  fs::create_directory_symlink(dir / "elsewhere", folder);
  EXPECT_EQ(secret_set("a", "b").error().kind(), ErrorKind::Io);
  EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}

TEST_F(SecretFileTest, LinkInPlaceOfTheFileIsNotFollowed) {
  fs::create_directories(dir / "config/ZOLTMIRVA");
  // The target is a valid empty store: following the link would give a successful lookup without a
  // value, not an Io error.
  dir.write("target", "{}");
  fs::create_symlink(dir / "target", default_file());
  EXPECT_EQ(secret_get("a").error().kind(), ErrorKind::Io);
  EXPECT_EQ(test::file_text(dir / "target"), "{}");
}

// Several processes adding names at the same time: the file lock keeps every change.
TEST_F(SecretFileTest, ConcurrentProcessesLoseNoChange) {
  constexpr int kProcesses = 6, kEach = 15;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child reports through its exit status, since failed expectations in a forked process
      // do not reach the parent. It leaves with _exit so that it runs neither the fixture's
      // destructor nor the rest of the test program.
      int failures = 0;
      for (int i = 0; i < kEach; ++i) {
        // Process and index make each name unique, for example p2/n7, so no set replaces another
        // one's entry.
        failures += secret_set("p" + std::to_string(p) + "/n" + std::to_string(i), "v").has_value() ? 0 : 1;
      }
      ::_exit(failures == 0 ? 0 : 1);
    }
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // 6 processes with 15 names each must leave 90 entries; a process writing back an outdated copy
  // of the file would make it fewer.
  EXPECT_EQ(credentials_load(default_file()).value().size(), static_cast<std::size_t>(kProcesses * kEach));
}

// Runs against a real Secret Service when one answers (the keyring wrapper test starts one); the
// keyring must then hold the value and the fallback file must stay absent.
TEST_F(SecretFileTest, SecretServiceRoundTrip) {
  if (!secret_service_available()) {
    // The variable turns the skip into a failure, for runs in which a keyring is supposed to be
    // there.
    if (std::getenv("ZOLT_TEST_REQUIRE_SECRET_SERVICE")) FAIL() << "no Secret Service answers on the session bus";
    GTEST_SKIP() << "no Secret Service answers on the session bus";
  }
  ::setenv("ZOLT_CREDENTIAL_PREFIX", ("zolt-test-" + base::random_hex(8)).c_str(), 1);
  // From here on the calls reach the real keyring of the session; the random prefix set just above
  // keeps the test's entries apart from those already in it.
  set_secret_backend(SecretBackend::SecretService);
  ASSERT_TRUE(secret_set("github-token", "from the keyring").has_value());
  EXPECT_EQ(secret_get("github-token").value(), std::optional<std::string>("from the keyring"));
  ASSERT_TRUE(secret_set("github-token", "replaced").has_value());
  // Asks the service directly, past the store's own lookup, to show that the second set replaced
  // the value in the keyring.
  EXPECT_EQ(secret_service_lookup(credential_key("github-token")).value(), std::optional<std::string>("replaced"));
  EXPECT_EQ(secret_get("other").value(), std::nullopt);
  ASSERT_TRUE(secret_delete("github-token").has_value());
  EXPECT_TRUE(secret_delete("github-token").has_value());
  EXPECT_EQ(secret_get("github-token").value(), std::nullopt);
  EXPECT_FALSE(fs::exists(dir / "config"));
  EXPECT_FALSE(fs::exists(dir / ("tmp/zolt-credentials-" + std::to_string(::geteuid()))));
  // The size limit holds for the keyring backend too and is reported as invalid input.
  EXPECT_EQ(secret_set("x", std::string(2561, 'v')).error().kind(), ErrorKind::InvalidInput);
}

// A keyring that answers but has no login collection cannot keep a value (the wrapper starts one
// with --no-login): the store decides for the private file, which then keeps it.
TEST(KeyringWithoutLogin, TheStoreFallsBackToThePrivateFile) {
  if (!std::getenv("ZOLT_TEST_KEYRING_WITHOUT_LOGIN")) GTEST_SKIP() << "needs with_keyring.sh --no-login";
  test::TempDir dir;
  ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  ::unsetenv("ZOLT_CREDENTIAL_PREFIX");
  EXPECT_FALSE(secret_service_store("ZOLTMIRVA/probe", "v").has_value()) << "the keyring could keep it after all";
  // No backend is set in this test: the store has to arrive at the file by itself.
  EXPECT_EQ(secret_backend(), SecretBackend::File);
  ASSERT_TRUE(secret_set("github-token", "kept").has_value());
  EXPECT_EQ(secret_get("github-token").value(), std::optional<std::string>("kept"));
  EXPECT_EQ(mode_of(dir / "config/ZOLTMIRVA/credentials.json"), 0600u);
}

}  // namespace
}  // namespace zolt::store
