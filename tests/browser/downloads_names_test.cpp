// Download names: a safe base name, the next free " (n)" name, links never written through, and a
// failure rather than an overwrite once every name is taken.
#include "browser/downloads_names.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace zolt::browser {
namespace {

// Only the last usable part of a suggested path survives. A single dot is skipped, so "a/." gives
// "a", but a closing ".." gives the fallback name instead of stepping back to a folder. Invalid
// UTF-8 is replaced by U+FFFD, not rejected.
TEST(DownloadBaseName, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"report.pdf", "report.pdf"},
      {"../../etc/passwd", "passwd"},
      {"a/b/c.txt", "c.txt"},
      {"/abs/x.bin", "x.bin"},
      {"", "download"},
      {"..", "download"},
      {"a/..", "download"},
      {".", "download"},
      {"a/.", "a"},
      {"./x", "x"},
      {"/", "download"},
      {"dir//name", "name"},
      {".bashrc", ".bashrc"},
      {"bad\xff.txt", "bad\xEF\xBF\xBD.txt"},
  };
  for (const auto& [suggested, expected] : cases) EXPECT_EQ(download_base_name(suggested), expected) << suggested;
}

// The number goes before the last dot, so archive.tar.gz keeps only .gz as its extension. A
// leading dot starts no extension, which is why .bashrc gets its number at the end, and a closing
// dot counts as an empty extension.
TEST(DownloadCandidate, NumbersBeforeTheLastExtension) {
  const std::pair<std::string, std::string> cases[] = {
      {"report.pdf", "report (1).pdf"}, {"archive.tar.gz", "archive.tar (1).gz"},
      {".bashrc", ".bashrc (1)"},       {"README", "README (1)"},
      {"name.", "name (1)."},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(download_candidate(name, 1), expected) << name;
  // Number 0 stands for the unchanged name, so a loop over candidates can start there.
  EXPECT_EQ(download_candidate("report.pdf", 0), "report.pdf");
}

TEST(ClaimDownloadPath, TakesTheNextFreeNameAndCreatesTheFolder) {
  test::TempDir dir;
  const std::string folder = dir / "new/downloads";
  // Claiming creates the file, which is what makes the next equal request move on to another
  // number. Neither "new" nor "downloads" exists yet, so both levels have to be made.
  EXPECT_EQ(*claim_download_path(folder, "report.pdf"), folder + "/report.pdf");
  EXPECT_EQ(*claim_download_path(folder, "report.pdf"), folder + "/report (1).pdf");
  EXPECT_EQ(*claim_download_path(folder, "report.pdf"), folder + "/report (2).pdf");
  EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/report (2).pdf"));
}

TEST(ClaimDownloadPath, NeverWritesThroughALink) {
  test::TempDir dir;
  const std::string folder = dir / "downloads";
  std::filesystem::create_directories(folder);
  const std::string outside = dir.write("outside.txt", "keep");
  ASSERT_EQ(::symlink(outside.c_str(), (folder + "/file.txt").c_str()), 0);
  // A check that follows links would call this name free because its target is missing, and a
  // plain create would then make the target. The claim must treat the link itself as taken.
  ASSERT_EQ(::symlink((dir / "missing").c_str(), (folder + "/dangling.txt").c_str()), 0);
  EXPECT_EQ(*claim_download_path(folder, "file.txt"), folder + "/file (1).txt");
  EXPECT_EQ(*claim_download_path(folder, "dangling.txt"), folder + "/dangling (1).txt");
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
  // The size is still the 4 bytes of "keep", so the linked file was not truncated by the claim.
  EXPECT_EQ(std::filesystem::file_size(outside), 4u);
}

TEST(ClaimDownloadPath, FailsOnceEveryNameIsTaken) {
  test::TempDir dir;
  const std::string folder = dir / "downloads";
  // The bound is inclusive: the plain name and kDownloadNameTries numbered ones are all taken, one
  // file more than the constant.
  for (int n = 0; n <= kDownloadNameTries; ++n) dir.write("downloads/" + download_candidate("a.txt", n), "old");
  const auto claimed = claim_download_path(folder, "a.txt");
  ASSERT_FALSE(claimed);
  EXPECT_EQ(claimed.error().kind(), ErrorKind::AlreadyExists);
  // A sample of every 333rd name is enough to notice an overwrite. Each file must still have the 3
  // bytes of "old", since a claimed file would be empty.
  for (int n = 0; n <= kDownloadNameTries; n += 333) {
    EXPECT_EQ(std::filesystem::file_size(folder + "/" + download_candidate("a.txt", n)), 3u);
  }
}

TEST(ReleaseEmptyDownload, RemovesOnlyAnEmptyFile) {
  test::TempDir dir;
  const std::string empty = dir.write("e.bin", "");
  const std::string full = dir.write("f.bin", "data");
  // Both calls are made alike, so the file's size alone decides: the placeholder of an abandoned
  // download goes, while a file with data stays.
  release_empty_download(empty);
  release_empty_download(full);
  EXPECT_FALSE(std::filesystem::exists(empty));
  EXPECT_TRUE(std::filesystem::exists(full));
}

}  // namespace
}  // namespace zolt::browser
