#include "base/trace_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace zolt::base {
namespace {

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Lines go to the named file, appended, one per stage, with line ends in the detail made blanks and
// the detail cut; an unset variable traces nothing.
TEST(TraceFile, AppendsOneLinePerStageOnlyWhenTheVariableNamesAFile) {
  const auto dir = std::filesystem::temp_directory_path() / ("zolt-trace-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto path = dir / "trace.txt";
  std::ofstream(path) << "earlier line\n";
  ::setenv("ZOLT_TEST_TRACE_FILE", path.c_str(), 1);
  ::unsetenv("ZOLT_TEST_TRACE_UNSET");

  const TraceFile unset("ZOLT_TEST_TRACE_UNSET");
  EXPECT_FALSE(unset.on());
  unset.line("x", "ignored", "nothing");

  const TraceFile trace("ZOLT_TEST_TRACE_FILE");
  ASSERT_TRUE(trace.on());
  trace.line("page", "delivered", "two\nlines\r\n");
  trace.line("7", "read", "0123456789", 4);

  std::istringstream lines(read_all(path));
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "earlier line");
  for (const char* expected : {" page delivered two lines  ", " 7 read 0123"}) {
    ASSERT_TRUE(std::getline(lines, line));
    const auto space = line.find(' ');
    ASSERT_NE(space, std::string::npos) << line;
    EXPECT_GT(std::stod(line.substr(0, space)), 1.6e12) << line;  // wall-clock milliseconds
    EXPECT_EQ(line.substr(space), expected);
  }
  EXPECT_FALSE(std::getline(lines, line));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zolt::base
