/*
 * Pins down the hook settings file that is written for one receiver port: its exact bytes, when it
 * is rewritten and when it is removed. Each test works in a fresh temporary data folder, with the
 * files in its hooks subfolder and the port as part of the file name. Removal is tested along
 * separate paths: a sweep by age, a check whether anything listens on the port, and a direct
 * removal by port. The first two take the caller's own port and must leave that file in place.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "agents/hook_settings.h"
#include "base/atomic_file.h"
#include "base/json.h"
#include "support/temp_dir.h"

namespace zolt::agents {
namespace {

// Follows links. A failed stat records a test failure but still returns the zeroed struct, so the
// caller runs on.
struct stat stat_of(const std::string& path) {
  struct stat info{};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info;
}

// Returns void because ASSERT_EQ needs a plain return; on failure it leaves only this helper, not
// the calling test.
void set_age(const std::string& path, std::time_t seconds) {
  // Sets both access and modification time. With flags 0 a link would be followed and its target
  // aged instead.
  const timespec times[2] = {{std::time(nullptr) - seconds, 0}, {std::time(nullptr) - seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

TEST(HookSettings, ContentPointsEveryEventAtTheReceiver) {
  const std::string content = hooks_settings_content(4242);
  EXPECT_NE(content.back(), '\n');
  const auto value = SortedJson::parse(content);
  // The size checks are fatal because the lines after them index into the value.
  ASSERT_EQ(value.size(), 1u);
  const auto& events = value.at("hooks");
  // An equal count together with at() for each name rules out both missing and extra events.
  ASSERT_EQ(events.size(), kHookEventNames.size());
  for (const auto event : kHookEventNames) {
    const auto& groups = events.at(std::string(event));
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(groups[0].size(), 1u);
    ASSERT_EQ(groups[0].at("hooks").size(), 1u);
    // Compared as a whole object, so an additional key fails as well as a wrong value.
    const SortedJson expected = {{"allowedEnvVars", {"ZOLT_HOOK_TOKEN"}},
                                 {"headers", {{"Authorization", "Bearer $ZOLT_HOOK_TOKEN"}}},
                                 {"timeout", 2},
                                 {"type", "http"},
                                 {"url", "http://127.0.0.1:4242/hook/" + std::string(event)}};
    EXPECT_EQ(groups[0]["hooks"][0], expected);
  }
  // Keys come out in byte order, so a name sorts before the longer names it begins.
  EXPECT_LT(content.find("\"Elicitation\""), content.find("\"ElicitationResult\""));
  // Both quotes belong to the search text; without them Stop would also match inside StopFailure
  // or SubagentStop.
  EXPECT_LT(content.find("\"Stop\""), content.find("\"StopFailure\""));
  EXPECT_LT(content.find("\"SubagentStop\""), content.find("\"UserPromptSubmit\""));
  // Pretty-printed with two spaces; the token itself is never written.
  EXPECT_EQ(content.substr(0, 30), "{\n  \"hooks\": {\n    \"Elicitatio");
  // The key sits six levels deep at two spaces each, hence 12 spaces, and its array item has 14.
  EXPECT_NE(content.find("\n            \"allowedEnvVars\": [\n              \"ZOLT_HOOK_TOKEN\"\n"), std::string::npos);
}

TEST(HookSettings, WrittenOnceAndRewrittenOnlyWhenTheBytesDiffer) {
  zolt::test::TempDir data;
  const auto path = ensure_hooks_settings_file(data.path(), 5001);
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, data.path() + "/hooks/claude-hooks-5001.json");
  EXPECT_EQ(*base::read_file(*path), hooks_settings_content(5001));

  // A replaced file would get another inode and a write in place another modification time, so
  // comparing both notices either kind of rewrite.
  const auto first = stat_of(*path);
  ASSERT_TRUE(ensure_hooks_settings_file(data.path(), 5001));
  const auto second = stat_of(*path);
  EXPECT_EQ(first.st_ino, second.st_ino);
  EXPECT_EQ(first.st_mtim.tv_sec, second.st_mtim.tv_sec);
  EXPECT_EQ(first.st_mtim.tv_nsec, second.st_mtim.tv_nsec);

  // The temporary stream closes at the end of this statement, so the short content is on disk
  // before the next call compares it.
  std::ofstream(*path) << "{}";
  ASSERT_TRUE(ensure_hooks_settings_file(data.path(), 5001));
  EXPECT_EQ(*base::read_file(*path), hooks_settings_content(5001));
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(data / "hooks"), {}), 1);
}

TEST(HookSettings, AnUnwritableFolderGivesNothing) {
  zolt::test::TempDir data;
  // A plain file in the folder's place blocks its creation even for root, whom permission bits
  // would not stop.
  data.write("hooks", "a file where the folder should be");
  EXPECT_EQ(ensure_hooks_settings_file(data.path(), 5002), std::nullopt);
}

TEST(HookSettings, SweepRemovesOnlyOldFilesOfOtherPorts) {
  zolt::test::TempDir data;
  const auto old_other = data.write("hooks/claude-hooks-1111.json", "{}");
  const auto young_other = data.write("hooks/claude-hooks-2222.json", "{}");
  const auto old_own = data.write("hooks/claude-hooks-3333.json", "{}");
  const auto old_other_kind = data.write("hooks/claude-hooks-4444.txt", "{}");
  const auto old_foreign = data.write("hooks/notes.json", "{}");
  // Three days is past the sweep's limit and one day is not. Each surviving file differs from this
  // one in a single respect: age, port, extension or name.
  set_age(old_other, 3 * 24 * 3600);
  set_age(young_other, 24 * 3600);
  set_age(old_own, 3 * 24 * 3600);
  set_age(old_other_kind, 3 * 24 * 3600);
  set_age(old_foreign, 3 * 24 * 3600);

  sweep_stale_hooks_settings(data.path(), 3333);
  EXPECT_FALSE(std::filesystem::exists(old_other));
  EXPECT_TRUE(std::filesystem::exists(young_other));
  EXPECT_TRUE(std::filesystem::exists(old_own));
  EXPECT_TRUE(std::filesystem::exists(old_other_kind));
  EXPECT_TRUE(std::filesystem::exists(old_foreign));
}

// A loopback port some socket listens on, and one nothing listens on (bound, not listening).
struct LoopbackPort {
  int fd = -1;
  std::uint16_t port = 0;
  // Port 0 in the zeroed address lets the kernel choose a free port, which getsockname then reads
  // back. Keeping the socket open holds the port for the whole test.
  explicit LoopbackPort(bool listening) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // The kernel completes connections to a listening socket without an accept call; a socket that
    // is only bound refuses them.
    if (listening) ::listen(fd, 4);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
  }
  ~LoopbackPort() { ::close(fd); }
};

TEST(HookSettings, FilesOfPortsNobodyServesGoWhateverTheirAge) {
  zolt::test::TempDir data;
  const LoopbackPort served(true);
  const LoopbackPort ended(false);
  const auto served_file = data.write("hooks/" + hooks_settings_file_name(served.port), "{}");
  const auto ended_file = data.write("hooks/" + hooks_settings_file_name(ended.port), "{}");
  // The sum is an int, so the cast brings it back to 16 bits. This file must stay because its port
  // is passed as the caller's own.
  const auto own_file = data.write("hooks/" + hooks_settings_file_name(static_cast<std::uint16_t>(ended.port + 1)), "{}");
  // Has the right prefix and extension but no port number between them.
  const auto foreign = data.write("hooks/claude-hooks-notes.json", "{}");
  remove_unserved_hooks_settings(data.path(), static_cast<std::uint16_t>(ended.port + 1));
  EXPECT_TRUE(std::filesystem::exists(served_file));
  EXPECT_FALSE(std::filesystem::exists(ended_file));
  EXPECT_TRUE(std::filesystem::exists(own_file));
  EXPECT_TRUE(std::filesystem::exists(foreign));

  // Direct removal does not care that the port is still being listened on.
  remove_hooks_settings_file(data.path(), served.port);
  EXPECT_FALSE(std::filesystem::exists(served_file));
}

TEST(HookSettings, SweepLeavesALinkTargetAlone) {
  zolt::test::TempDir data;
  const auto target = data.write("elsewhere.json", "{}");
  // Aged before the link exists; a sweep that judged the link by its target's age would delete it.
  set_age(target, 3 * 24 * 3600);
  std::filesystem::create_directories(data / "hooks");
  const std::string link = data / "hooks/claude-hooks-9.json";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  sweep_stale_hooks_settings(data.path(), 1);
  // The link itself is new, so it stays; what it points at is never looked at.
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_TRUE(std::filesystem::exists(target));
  // A data folder that does not exist must be tolerated; returning normally is the whole check.
  sweep_stale_hooks_settings(data.path() + "/missing", 1);
}

}  // namespace
}  // namespace zolt::agents
