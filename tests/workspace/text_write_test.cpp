/*
 * Checks how text is saved: it is encoded, written to a temporary file and renamed over the
 * target, with an in-place rewrite when the rename is not permitted. An optional modification time
 * makes a save fail if the file changed since it was loaded. The tests look at what stays on disk,
 * meaning bytes, mode, owner, links and leftover temporary files, rather than only at the returned
 * value. Cases that need another user or a sudden death run in a forked child, whose exit status
 * carries the verdict.
 */
#include "workspace/text_write.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "base/atomic_file.h"
#include "base/unicode.h"
#include "base/unique_fd.h"
#include "support/temp_dir.h"

namespace zolt::workspace {
namespace {

using test::TempDir;

// Gives the bytes undecoded, so that byte order marks and line ends can be compared.
std::string slurp(const std::string& path) { return base::read_file(path).value(); }

// The mask drops the file type and keeps the permission bits with setuid, setgid and sticky. The
// struct starts zeroed, so a failed stat answers 0.
mode_t mode_of(const std::string& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

// Looks only at the folder's direct entries, not below its subfolders.
bool has_temp_files(const std::string& folder) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename().string().ends_with(".zolt-tmp")) return true;
  }
  return false;
}

TEST(WriteTextFile, CreatesAndEncodes) {
  TempDir dir;
  // An expected time is passed for a file that does not exist yet; there is nothing to conflict
  // with, so the save creates it.
  auto stat = write_text_file(dir / "new.txt", "a", TextEncoding::Utf16Le, 12345);
  ASSERT_TRUE(stat) << app_error_message(stat.error());
  EXPECT_EQ(stat->size, 4u);
  EXPECT_FALSE(stat->is_dir);
  EXPECT_EQ(slurp(dir / "new.txt"), std::string("\xFF\xFE" "a\0", 4));
  ASSERT_TRUE(write_text_file(dir / "be.txt", "\xF0\x9F\x98\x80", TextEncoding::Utf16Be, std::nullopt));
  EXPECT_EQ(slurp(dir / "be.txt"), std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6));
  ASSERT_TRUE(write_text_file(dir / "crlf.txt", "x\r\ny", TextEncoding::Utf8Bom, std::nullopt));
  EXPECT_EQ(slurp(dir / "crlf.txt"), "\xEF\xBB\xBFx\r\ny");
  EXPECT_FALSE(has_temp_files(dir.path()));
}

TEST(WriteTextFile, ConflictIsExactToTheMillisecond) {
  TempDir dir;
  const std::string file = dir.write("f.txt", "old");
  const auto seen = file_stat(file)->modified;
  // One millisecond too many stands in for a change on disk. The time must be equal: a value later
  // than the file's is refused as well.
  auto refused = write_text_file(file, "new", TextEncoding::Utf8, seen + 1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(app_error_message(refused.error()), "file changed on disk since it was loaded: " + file);
  EXPECT_EQ(slurp(file), "old");
  EXPECT_TRUE(write_text_file(file, "new", TextEncoding::Utf8, seen));
  EXPECT_EQ(slurp(file), "new");
  // The save before this gave the file a new time, so this one passes no time and skips the check.
  EXPECT_TRUE(write_text_file(file, "newer", TextEncoding::Utf8, std::nullopt));
}

TEST(WriteTextFile, RefusesFoldersAndReadOnlyFiles) {
  TempDir dir;
  EXPECT_EQ(app_error_message(write_text_file(dir.path(), "x", TextEncoding::Utf8, std::nullopt).error()),
            "invalid input: is a folder: " + dir.path());
  const std::string ro = dir.write("ro.txt", "keep");
  ::chmod(ro.c_str(), 0444);
  // A rename needs rights on the folder, not on the file it replaces, so a read-only file would be
  // overwritten without an explicit check.
  auto refused = write_text_file(ro, "x", TextEncoding::Utf8, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(app_error_message(refused.error()), "i/o error: " + ro + ": file is read-only");
  EXPECT_EQ(slurp(ro), "keep");
  const std::string wo = dir.write("wo.txt", "x");
  ::chmod(wo.c_str(), 0200);
  EXPECT_TRUE(write_text_file(wo, "y", TextEncoding::Utf8, std::nullopt));
}

TEST(WriteTextFile, KeepsPermissionBits) {
  TempDir dir;
  const std::string script = dir.write("run.sh", "#!/bin/sh\n");
  ::chmod(script.c_str(), 0755);
  // The rename puts a new file under the old name, so the old mode has to be carried over to it.
  ASSERT_TRUE(write_text_file(script, "#!/bin/sh\necho\n", TextEncoding::Utf8, std::nullopt));
  EXPECT_EQ(mode_of(script), 0755u);
  const std::string secret = dir.write("secret", "x");
  ::chmod(secret.c_str(), 0600);
  ASSERT_TRUE(write_text_file(secret, "y", TextEncoding::Utf8, std::nullopt));
  EXPECT_EQ(mode_of(secret), 0600u);
}

TEST(WriteTextFile, LongNamesSaveAndLinksAreReplacedNotFollowed) {
  TempDir dir;
  // 255 bytes is the usual longest file name on Linux, so the temporary name cannot simply add its
  // suffix to it and has to shorten the original.
  const std::string long_name(255, 'n');
  const std::string file = dir.write(long_name, "old");
  auto saved = write_text_file(file, "new", TextEncoding::Utf8, std::nullopt);
  ASSERT_TRUE(saved) << app_error_message(saved.error());
  EXPECT_EQ(slurp(file), "new");
  EXPECT_LE(temp_name_for(long_name).size(), 255u);
  EXPECT_TRUE(temp_name_for(long_name).ends_with(".zolt-tmp"));
  // A multi-byte name is cut on a character boundary.
  std::string wide;
  // 85 characters of three bytes each make 255 bytes, and a cut at a byte that is no multiple of 3
  // would leave a broken character.
  for (int i = 0; i < 85; ++i) wide += "\xE2\x82\xAC";
  EXPECT_TRUE(base::is_valid_utf8(temp_name_for(wide)));

  const std::string target = dir.write("target", "target");
  ASSERT_EQ(::symlink(target.c_str(), (dir / "link").c_str()), 0);
  // The rename replaces the link itself: its target keeps the old text and the name becomes a
  // regular file.
  ASSERT_TRUE(write_text_file(dir / "link", "via link", TextEncoding::Utf8, std::nullopt));
  EXPECT_EQ(slurp(target), "target");
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "link"));

  const std::string other = dir.write("hard1", "shared");
  ASSERT_EQ(::link(other.c_str(), (dir / "hard2").c_str()), 0);
  // Only the name hard1 moves to the new file; hard2 still leads to the old one.
  ASSERT_TRUE(write_text_file(other, "changed", TextEncoding::Utf8, std::nullopt));
  EXPECT_EQ(slurp(dir / "hard2"), "shared");
}

// Runs `body` in a child process as the unprivileged user 65534 and answers its exit code.
int run_unprivileged(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  // The child works on a copy of memory: `body` can read what it captured, but only its exit code
  // gets back to the test.
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) {
      ::_exit(100);
    }
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // 200 means the child was ended by a signal and 100 that it could not drop its privileges, so
  // `body` must use other codes.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

// A rename refused for lack of permission: a shared sticky folder where the file belongs to another
// user. The fallback rewrites the file in place, keeps its owner and mode, and refuses a final link.
TEST(WriteTextFile, InPlaceFallbackKeepsFileAndNeverFollowsALink) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to stage a file owned by another user";
  TempDir dir;
  const std::string shared = dir / "shared";
  // The umask may remove bits from the mode given to mkdir, so chmod sets it again in full.
  ASSERT_EQ(::mkdir(shared.c_str(), 01777), 0);
  ::chmod(shared.c_str(), 01777);
  ::chmod(dir.path().c_str(), 0755);
  // Root owns this file. Its 0666 mode lets the child change the content, while the sticky bit on
  // the folder stops it from renaming over another user's file.
  const std::string file = dir.write("shared/notes.txt", "a long old content");
  ::chmod(file.c_str(), 0666);
  const std::string outside = dir.write("outside.txt", "outside");
  ::chmod(outside.c_str(), 0666);
  // The file behind the link is writable for everyone, so only the refusal to follow a final link
  // keeps its content.
  ASSERT_EQ(::symlink(outside.c_str(), (shared + "/link.txt").c_str()), 0);

  const int code = run_unprivileged([&] {
    auto saved = write_text_file(file, "new", TextEncoding::Utf8, std::nullopt);
    if (!saved) return 1;
    auto through_link = write_text_file(shared + "/link.txt", "evil", TextEncoding::Utf8, std::nullopt);
    // 1 means the plain save failed, 2 that the save through the link went through.
    return through_link ? 2 : 0;
  });
  ASSERT_EQ(code, 0);
  // The new text is shorter than the old one, so this also shows that no tail of the old content
  // remains.
  EXPECT_EQ(slurp(file), "new");
  EXPECT_EQ(mode_of(file), 0666u);
  struct stat info {};
  ::stat(file.c_str(), &info);
  // Still root's file: a replacement made by the child would belong to 65534.
  EXPECT_EQ(info.st_uid, 0u);
  EXPECT_EQ(slurp(outside), "outside");
  EXPECT_FALSE(has_temp_files(shared));
}

}  // namespace
}  // namespace zolt::workspace

namespace zolt::workspace {
namespace {

// A save killed while it writes (here by the file-size limit, which stops the process in the middle
// of its write) leaves no temporary file behind for `git add -A` to pick up; the old file is intact.
TEST(WriteTextFile, ASaveKilledWhileWritingLeavesNothingBehind) {
  TempDir dir;
  const std::string target = dir.write("notes.md", "old");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The default action of SIGXFSZ also dumps core, and a zero limit prevents that file.
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    // The text of 1,048,576 bytes runs into the 4096-byte limit. The signal's default action is
    // set as well, because with the signal ignored the write would just fail and the process would
    // live on.
    const rlimit small{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &small);
    ::signal(SIGXFSZ, SIG_DFL);
    [[maybe_unused]] const auto ignored =
        write_text_file(target, std::string(1 << 20, 'x'), TextEncoding::Utf8, std::nullopt);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child that finished the call would reach _exit(0) and fail here.
  ASSERT_TRUE(WIFSIGNALED(status)) << "the save was expected to be stopped by the size limit";
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
  // A killed process runs no cleanup, so this can hold only if the temporary file has no name in
  // the folder while it is written.
  EXPECT_FALSE(has_temp_files(dir.path()));
  EXPECT_EQ(slurp(target), "old");
}

// Saving through the folder's descriptor names its temporary file only for the rename.
TEST(WriteTextFile, SavesBeneathAnOpenFolder) {
  TempDir dir;
  dir.write("sub/a.txt", "old");
  // An O_PATH descriptor cannot read the folder; it serves as the starting point for calls that
  // take a folder descriptor.
  base::UniqueFd folder(::open((dir / "sub").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(folder);
  // The folder moves away after it was opened: the save follows the descriptor, not the name.
  std::filesystem::rename(dir / "sub", dir / "moved");
  // The full path given here no longer leads anywhere. It comes back in the result, while the
  // descriptor and the name "a.txt" decide where the file goes.
  const auto stat = write_text_file_at(folder.get(), "a.txt", dir / "sub/a.txt", "new", TextEncoding::Utf8, std::nullopt);
  ASSERT_TRUE(stat) << app_error_message(stat.error());
  EXPECT_EQ(stat->path, dir / "sub/a.txt");
  EXPECT_EQ(slurp(dir / "moved/a.txt"), "new");
  EXPECT_FALSE(std::filesystem::exists(dir / "sub"));
  EXPECT_FALSE(has_temp_files(dir / "moved"));
}

}  // namespace
}  // namespace zolt::workspace
