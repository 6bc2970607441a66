// The files left for an agent in its folder, against links planted where they go: a hard link or a
// symbolic link under a file's name is replaced, and the file it points at is left as it was.
#include "composer/agent_folder_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/atomic_file.h"
#include "support/temp_dir.h"

namespace zolt::composer {
namespace {

TEST(AgentFolderFile, LinksPlantedUnderItsNamesAreReplacedNotWrittenThrough) {
  struct Case {
    const char* name;
    bool hard;
  };
  // A hard link shares its inode with the outside file, so writing in place would change that
  // file, while a symbolic link would be followed by an ordinary open. The two kinds go through
  // the same steps.
  for (const Case c : {Case{"hard links", true}, Case{"symbolic links", false}}) {
    test::TempDir dir;
    const std::filesystem::path folder = std::filesystem::path(dir / "work");
    const std::filesystem::path own = folder / ".zoltmirva/composer";
    std::filesystem::create_directories(own);
    const std::filesystem::path outside = std::filesystem::path(dir / "outside");
    std::filesystem::create_directories(outside);
    // .gitignore gets a link as well because write_agent_folder_file writes that file beside the
    // message, although the call below names only message-1.txt.
    for (const char* file : {".gitignore", "message-1.txt"}) {
      const std::filesystem::path target = outside / file;
      ASSERT_TRUE(base::write_file_atomically(target.string(), "precious\n"));
      if (c.hard) {
        std::filesystem::create_hard_link(target, own / file);
      } else {
        std::filesystem::create_symlink(target, own / file);
      }
    }
    const auto written = write_agent_folder_file(folder.string(), "composer", "message-1.txt", "the message\n");
    ASSERT_TRUE(written) << c.name << ": " << app_error_message(written.error());
    EXPECT_EQ(*written, ".zoltmirva/composer/message-1.txt");
    for (const char* file : {".gitignore", "message-1.txt"}) {
      EXPECT_EQ(base::read_file((outside / file).string()), "precious\n") << c.name << " " << file;
      struct stat info{};
      // lstat describes the name itself; stat would follow a symbolic link and report a regular
      // file even with the link still in place. For the hard link it is the count of 1 that shows
      // the name no longer shares an inode with the outside file.
      ASSERT_EQ(::lstat((own / file).c_str(), &info), 0) << c.name << " " << file;
      EXPECT_TRUE(S_ISREG(info.st_mode)) << c.name << " " << file;
      EXPECT_EQ(info.st_nlink, 1u) << c.name << " " << file;
    }
    EXPECT_EQ(base::read_file((own / "message-1.txt").string()), "the message\n") << c.name;
    EXPECT_EQ(base::read_file((own / ".gitignore").string()), "*\n") << c.name;
    // No temporary file stays behind.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(own)) ++entries;
    // Just .gitignore and message-1.txt.
    EXPECT_EQ(entries, 2u) << c.name;
  }
}

TEST(AgentFolderFile, AFifoUnderItsNameIsRefused) {
  test::TempDir dir;
  const std::filesystem::path own = std::filesystem::path(dir / "work/.zoltmirva/composer");
  std::filesystem::create_directories(own);
  ASSERT_EQ(::mkfifo((own / "message-2.txt").c_str(), 0600), 0);
  // Unlike a link, a FIFO is not replaced: the call returns an error and the pipe is still there
  // afterwards. An ordinary open of a FIFO can block until its other end is opened.
  EXPECT_FALSE(write_agent_folder_file(dir / "work", "composer", "message-2.txt", "text\n"));
  struct stat info{};
  ASSERT_EQ(::lstat((own / "message-2.txt").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

}  // namespace
}  // namespace zolt::composer
