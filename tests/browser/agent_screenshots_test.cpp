// Screenshots saved for agents: the folder, its .gitignore, free names, pruning to the newest 20 and
// confinement to the project (a link planted at .zolt is refused).
#include "browser/agent_screenshots.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/file_text.h"
#include "support/temp_dir.h"

namespace zolt::browser {
namespace {

// The first 8 bytes are the PNG signature; what follows is no real image data. Saving this value
// therefore shows that the signature is enough to be accepted.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";

// The same number is used for all three saves to force name clashes. The first keeps the plain
// name and the suffix then starts at 2, so 1234 gives preview-1234, preview-1234-2 and
// preview-1234-3.
TEST(AgentScreenshots, StoresWithGitignoreAndFreeNames) {
  test::TempDir dir;
  const ScreenshotFolder folder{dir.path(), ".zolt/previews"};
  const auto first = save_agent_screenshot(folder, kPng, 1234);
  ASSERT_TRUE(first) << app_error_message(first.error());
  EXPECT_EQ(*first, dir / ".zolt/previews/preview-1234.png");
  EXPECT_EQ(*save_agent_screenshot(folder, kPng, 1234), dir / ".zolt/previews/preview-1234-2.png");
  EXPECT_EQ(*save_agent_screenshot(folder, kPng, 1234), dir / ".zolt/previews/preview-1234-3.png");
  const std::string ignore = test::file_text(dir / ".zolt/previews/.gitignore");
  // The lone star makes git ignore everything in the folder, the .gitignore itself included, so
  // saving screenshots leaves no untracked files in the project.
  EXPECT_EQ(ignore, "# Screenshots of the Browser pane for agents (ZOLTMIRVA).\n*\n");
  EXPECT_EQ(ignore.size(), 60u);
  EXPECT_EQ(test::file_text(*first), kPng);
}

TEST(AgentScreenshots, KeepsAnExistingGitignore) {
  test::TempDir dir;
  dir.write("previews/.gitignore", "mine\n");
  // The .gitignore is in place before the first save, so this covers a folder that already exists.
  // The test relies on a null first argument giving the previews folder of the project.
  ASSERT_TRUE(save_agent_screenshot(screenshot_folder(nullptr, dir.path()), kPng, 1));
  EXPECT_EQ(test::file_text(dir / "previews/.gitignore"), "mine\n");
}

TEST(AgentScreenshots, RefusesWhatIsNoPng) {
  test::TempDir dir;
  // The inputs are no bytes at all, the start of a JPEG, and 7 of the 8 signature bytes. The last
  // one shows that a partial signature is not enough.
  for (const std::string& bytes : {std::string(), std::string("\xFF\xD8\xFF\xE0jpeg-data", 13), kPng.substr(0, 7)}) {
    const auto saved = save_agent_screenshot({dir.path(), "previews"}, bytes, 1);
    ASSERT_FALSE(saved);
    EXPECT_EQ(app_error_message(saved.error()), "invalid input: not a PNG screenshot");
  }
  // The bytes are checked before the folder is made, so a refused save leaves nothing behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "previews"));
}

TEST(AgentScreenshots, PrunesToTheNewestTwenty) {
  test::TempDir dir;
  const ScreenshotFolder folder{dir.path(), "previews"};
  // Names 100 to 119 fill the folder to exactly 20 screenshots, so nothing has to be pruned until
  // the next save.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(save_agent_screenshot(folder, kPng, 100 + i));
  dir.write("previews/notes.txt", "x");
  // Make preview-100 the oldest by its time, whatever the clock gave the writes.
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  std::filesystem::last_write_time(dir / "previews/preview-100.png", old);
  // This save makes 21 screenshots, and the one dated an hour back is dropped to return to 20. The
  // notes and the .gitignore are neither counted nor removed.
  ASSERT_TRUE(save_agent_screenshot(folder, kPng, 500));
  EXPECT_FALSE(std::filesystem::exists(dir / "previews/preview-100.png"));
  EXPECT_TRUE(std::filesystem::exists(dir / "previews/preview-500.png"));
  EXPECT_TRUE(std::filesystem::exists(dir / "previews/notes.txt"));
  EXPECT_TRUE(std::filesystem::exists(dir / "previews/.gitignore"));
  int shots = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir / "previews")) {
    shots += entry.path().filename().string().starts_with("preview-");
  }
  EXPECT_EQ(shots, 20);
}

TEST(AgentScreenshots, ALinkOutOfTheProjectIsRefused) {
  test::TempDir dir;
  std::filesystem::create_directories(dir / "project");
  std::filesystem::create_directories(dir / "elsewhere");
  // The link stands at the parent .zolt, not at the last folder, so checking only the final part
  // of the path would miss it.
  ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / "project/.zolt").c_str()), 0);
  const auto saved = save_agent_screenshot({dir / "project", ".zolt/previews"}, kPng, 1);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind(), ErrorKind::InvalidInput);
  // An error alone would not be enough: an empty target shows that no previews folder was made
  // through the link before the refusal.
  EXPECT_TRUE(std::filesystem::is_empty(dir / "elsewhere"));
}

}  // namespace
}  // namespace zolt::browser
