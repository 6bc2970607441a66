/*
 * Checks the log's line format, its size limit and its behaviour under several threads, using real
 * files in a temporary folder. A write looks at the file's size first: past the limit, the file is
 * moved to a ".1" name and the line starts a new one. One older generation is kept, so the next
 * move replaces it.
 */
#include "dictation/dictation_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace zolt::dictation {
namespace {

// A file that cannot be opened reads as empty text.
std::string read_all(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(DictationLog, LinesCarryTheUtcTime) {
  EXPECT_EQ(dictation_log_line(1772874302, "mic: opened"), "[2026-03-07 09:05:02 UTC] mic: opened\n");
  EXPECT_EQ(dictation_log_line(0, "x"), "[1970-01-01 00:00:00 UTC] x\n");
  // A time before 1970 is shown as the epoch itself.
  EXPECT_EQ(dictation_log_line(-5, "x"), "[1970-01-01 00:00:00 UTC] x\n");
  EXPECT_EQ(dictation_log_line(951782400, "leap"), "[2000-02-29 00:00:00 UTC] leap\n");
}

TEST(DictationLog, MovesAsideOnlyPastTheLimit) {
  test::TempDir dir;
  const std::string path = dir / "dictation.log";
  DictationLog log(path, 100);
  // Growing the empty file pads it to 100 bytes. 100 is not over a limit of 100, so "first" is
  // still appended.
  std::filesystem::resize_file(dir.write("dictation.log", ""), 100);  // exactly the limit: appended to
  log.write("first");
  EXPECT_FALSE(std::filesystem::exists(path + ".1"));
  EXPECT_GT(std::filesystem::file_size(path), 100u);
  log.write("second");  // now over the limit: the file moves aside, this line starts a fresh one
  ASSERT_TRUE(std::filesystem::exists(path + ".1"));
  EXPECT_NE(read_all(path + ".1").find("first"), std::string::npos);
  const std::string fresh = read_all(path);
  EXPECT_NE(fresh.find("] second\n"), std::string::npos);
  EXPECT_EQ(fresh.find("first"), std::string::npos);
  // The next move replaces the older generation.
  std::filesystem::resize_file(path, 200);
  // The size tells the generations apart: ".1" now holds the 200 bytes that were current before
  // this write.
  log.write("third");
  EXPECT_EQ(std::filesystem::file_size(path + ".1"), 200u);
}

TEST(DictationLog, RotatesAtTheShippedLimit) {
  test::TempDir dir;
  const std::string path = dir.write("dictation.log", "");
  DictationLog log(path);
  // The file grows after the log object exists, so the size has to be looked at when writing, not
  // just at construction.
  std::filesystem::resize_file(path, kDictationLogLimit + 1);
  log.write("after");
  EXPECT_EQ(std::filesystem::file_size(path + ".1"), kDictationLogLimit + 1);
  EXPECT_NE(read_all(path).find("after"), std::string::npos);
}

TEST(DictationLog, ThreadsWriteWholeLines) {
  test::TempDir dir;
  // 200 lines of about 5000 characters come to roughly 1 MB, far below this limit, so no move can
  // hide lines from the count.
  DictationLog log(dir / "dictation.log", 1 << 30);
  const std::string long_text(5000, 'x');
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) log.write(std::to_string(t) + long_text);
    });
  }
  for (auto& writer : writers) writer.join();
  std::ifstream file(dir / "dictation.log");
  std::string line;
  int lines = 0;
  while (std::getline(file, line)) {
    ++lines;
    // A line broken up by another thread would not end in the full run of x. Failures print 40
    // characters, not 5000.
    EXPECT_TRUE(line.ends_with(long_text)) << line.substr(0, 40);
  }
  EXPECT_EQ(lines, 200);
}

TEST(DictationLog, AFolderThatIsNotThereLosesTheLineQuietly) {
  test::TempDir dir;
  DictationLog log(dir / "missing/dictation.log");
  log.write("nowhere");
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

}  // namespace
}  // namespace zolt::dictation
