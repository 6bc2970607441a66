/*
 * Runs the built zolt-invoke program as a child process, each test with its own temporary data
 * folder, and pins what a caller sees: one line of JSON on standard output, with exit code 0 for
 * an answer and 1 for an error value, and exit code 2 when the arguments are not JSON.
 */
#include <gtest/gtest.h>

#include "base/process.h"
#include "support/temp_dir.h"

namespace zolt {
namespace {

base::CapturedRun invoke_tool(const std::string& data_dir, const std::string& command, const std::string& args) {
  base::SpawnOptions options;
  options.argv = {ZOLT_BINARY_DIR "/tests/tools/zolt-invoke", "--data-dir", data_dir, command, args};
  auto run = base::run_capture(options, 30'000);
  EXPECT_TRUE(run);
  // The check above records a failed launch without stopping, so the caller then gets an empty
  // run.
  return run.value_or(base::CapturedRun{});
}

TEST(ZoltInvoke, PrintsTheAnswerAndExitsZero) {
  test::TempDir dir;
  const auto run = invoke_tool(dir.path(), "system_stats", "{}");
  EXPECT_EQ(run.status.code, 0) << run.err;
  const Json answer = Json::parse(run.out);
  EXPECT_TRUE(answer.contains("memTotalBytes"));
  EXPECT_EQ(run.out.back(), '\n');
  EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << "one line";
}

TEST(ZoltInvoke, PrintsTheErrorValueAndExitsOne) {
  test::TempDir dir;
  const auto run = invoke_tool(dir.path(), "no_such_command", "{}");
  EXPECT_EQ(run.status.code, 1);
  EXPECT_EQ(run.out, "\"Command no_such_command not found\"\n");
}

TEST(ZoltInvoke, RefusesArgumentsThatAreNotJson) {
  test::TempDir dir;
  const auto run = invoke_tool(dir.path(), "system_stats", "{not json");
  EXPECT_EQ(run.status.code, 2);
}

}  // namespace
}  // namespace zolt
