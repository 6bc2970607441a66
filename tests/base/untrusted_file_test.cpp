// Files a repository put there are read as regular files only, without blocking and capped.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/untrusted_file.h"
#include "support/temp_dir.h"

namespace zolt::base {
namespace {

namespace fs = std::filesystem;

// Each test gets a new tree holding one entry of each kind the reader must tell apart: a plain
// file, links inside and outside the root, a device, a FIFO and a big file. The root handle stays
// open for the whole test, so names can be given relative to it.
class UntrustedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = dir / "root";
    dir.write("root/sub/plain.txt", "plain\n");
    dir.write("outside.txt", "outside\n");
    // The device never reaches an end of file, so a reader that followed this link and read until
    // the end would never finish.
    fs::create_symlink("/dev/zero", root + "/zero");
    fs::create_symlink("sub/plain.txt", root + "/inside-link");
    // A link target is resolved from the folder holding the link, here root, so this one reaches
    // the existing outside.txt. A refusal therefore cannot be mistaken for a missing file.
    fs::create_symlink("../outside.txt", root + "/outside-link");
    fs::create_symlink(dir / "outside.txt", root + "/absolute-link");
    // A plain read-only open of a FIFO waits for a writer. None ever comes here, so a blocking
    // open would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((root + "/fifo").c_str(), 0600), 0);
    // Sparse, so the test costs no disk; reading it whole would still cost 50 MiB of memory.
    const UniqueFd big(::open((root + "/big").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(big);
    ASSERT_EQ(::ftruncate(big.get(), 50 << 20), 0);
    // O_PATH gives a handle that serves as a starting folder for relative opens but cannot itself
    // be read.
    root_fd = UniqueFd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(root_fd);
  }

  test::TempDir dir;
  std::string root;
  UniqueFd root_fd;
};

TEST_F(UntrustedFileTest, ReadsOnlyRegularFilesWithinTheCapAndTheRoot) {
  struct Case {
    const char* name;
    UntrustedLinks links;
    std::optional<ErrorKind> error;  // none: the read answers `content`
    const char* content;
  };
  // The pairs with the same name show what the link mode changes: inside-link reads as plain.txt
  // under BeneathDir and is InvalidInput under Refuse, while the FIFO and the device are refused
  // in both modes.
  const Case cases[] = {
      {"sub/plain.txt", UntrustedLinks::Refuse, std::nullopt, "plain\n"},
      {"sub/plain.txt", UntrustedLinks::BeneathDir, std::nullopt, "plain\n"},
      {"inside-link", UntrustedLinks::BeneathDir, std::nullopt, "plain\n"},
      {"inside-link", UntrustedLinks::Refuse, ErrorKind::InvalidInput, ""},
      {"outside-link", UntrustedLinks::BeneathDir, ErrorKind::InvalidInput, ""},
      {"absolute-link", UntrustedLinks::BeneathDir, ErrorKind::InvalidInput, ""},
      {"../outside.txt", UntrustedLinks::BeneathDir, ErrorKind::InvalidInput, ""},
      {"zero", UntrustedLinks::Refuse, ErrorKind::InvalidInput, ""},
      {"zero", UntrustedLinks::BeneathDir, ErrorKind::InvalidInput, ""},
      {"fifo", UntrustedLinks::Refuse, ErrorKind::InvalidInput, ""},
      {"fifo", UntrustedLinks::BeneathDir, ErrorKind::InvalidInput, ""},
      {"sub", UntrustedLinks::Refuse, ErrorKind::InvalidInput, ""},
      {"big", UntrustedLinks::BeneathDir, ErrorKind::TooLarge, ""},
      {"missing", UntrustedLinks::Refuse, ErrorKind::NotFound, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.links == UntrustedLinks::Refuse ? " (links refused)" : " (links beneath)"));
    auto text = read_untrusted_file(root_fd.get(), c.name, kUntrustedFileCap, c.links);
    if (!c.error) {
      ASSERT_TRUE(text.has_value()) << app_error_message(text.error());
      EXPECT_EQ(*text, c.content);
    } else {
      ASSERT_FALSE(text.has_value());
      EXPECT_EQ(text.error().kind(), *c.error) << app_error_message(text.error());
    }
  }
}

TEST_F(UntrustedFileTest, TheCapIsInclusiveAndAbsolutePathsNeverFollowALastLink) {
  dir.write("root/exact", std::string(100, 'x'));
  // A failed read becomes an empty string here, so it shows up as a mismatch. The 100-byte file
  // passes with a limit of 100 and fails with 99.
  EXPECT_EQ(read_untrusted_file(root + "/exact", 100).value_or(""), std::string(100, 'x'));
  auto over = read_untrusted_file(root + "/exact", 99);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().kind(), ErrorKind::TooLarge);
  EXPECT_EQ(over.error().size(), 100u);
  EXPECT_EQ(over.error().limit(), 99u);
  EXPECT_FALSE(read_untrusted_file(root + "/inside-link").has_value());
  EXPECT_FALSE(read_untrusted_file(root + "/zero").has_value());
  EXPECT_FALSE(read_untrusted_file(root + "/fifo").has_value());
}

TEST_F(UntrustedFileTest, OpenAloneKeepsLargeFilesForReadersOfAPrefix) {
  // The largest limit takes size out of the decision, so the 50 MiB file that is TooLarge under
  // kUntrustedFileCap opens here. The FIFO below is still refused, since its kind is checked apart
  // from its size.
  auto opened = open_untrusted_file(AT_FDCWD, root + "/big", UINT64_MAX);
  ASSERT_TRUE(opened.has_value());
  // Opened without blocking; the flag is harmless for a regular file.
  EXPECT_NE(::fcntl(opened->get(), F_GETFL) & O_NONBLOCK, 0);
  EXPECT_FALSE(open_untrusted_file(AT_FDCWD, root + "/fifo", UINT64_MAX).has_value());
}

}  // namespace
}  // namespace zolt::base
