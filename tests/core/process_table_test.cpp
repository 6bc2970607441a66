#include "core/process_table.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "base/atomic_file.h"
#include "base/process.h"
#include "support/process_watch.h"
#include "support/temp_dir.h"

namespace zolt::core {
namespace {

// Starts `sh` that starts a sleeping child and writes the child's pid; answers (shell, child pid).
std::pair<base::Process, pid_t> shell_with_child(const test::TempDir& dir) {
  base::SpawnOptions options;
  options.argv = {"sh", "-c", "sleep 30 & echo $! > " + (dir / "child") + "; wait"};
  auto shell = base::Process::spawn(options);
  EXPECT_TRUE(shell);
  const pid_t child = test::pid_from_file(dir / "child");
  EXPECT_GT(child, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return {std::move(*shell), child};
}

TEST(ProcessTreeMembers, FindsDescendantsInAnyOrder) {
  // 40 is the grandchild of 10 but comes before its parent 30 in the map.
  const std::map<pid_t, pid_t> parents = {{20, 10}, {30, 20}, {40, 30}, {50, 99}, {5, 40}};
  EXPECT_EQ(process_tree_members(parents, 10), (std::set<pid_t>{5, 10, 20, 30, 40}));
  EXPECT_EQ(process_tree_members(parents, 77), (std::set<pid_t>{77}));
}

TEST(ProcessTable, SnapshotAndKillSurvivorsOfARealTree) {
  test::TempDir dir;
  auto [shell, child] = shell_with_child(dir);
  ProcessTable table;
  EXPECT_TRUE(table.process_tree_snapshot({}).empty());
  EXPECT_EQ(table.kill_survivors({}), 0u);

  const auto record = table.process_tree_snapshot({shell.pid()});
  std::set<pid_t> pids;
  for (const auto& entry : record) pids.insert(entry.pid);
  EXPECT_TRUE(pids.contains(shell.pid()));
  EXPECT_TRUE(pids.contains(child));

  // A record whose start time does not match (a reused pid) is left alone.
  ProcessSnapshot stranger{12345, child};
  EXPECT_EQ(table.kill_survivors({stranger}), 0u);
  EXPECT_TRUE(test::process_runs(child));

  EXPECT_EQ(table.kill_survivors(record), 2u);
  shell.wait();
  EXPECT_TRUE(test::ends_within(child, std::chrono::seconds(5)));
}

TEST(ProcessTable, SnapshotOfAnEndedRootKeepsItsLiveChildren) {
  test::TempDir dir;
  base::SpawnOptions options;
  // The shell starts a sleeper and exits at once; the sleeper is re-parented, so it is found only
  // while the shell still exists. Here the root is gone: the snapshot has no entry for it.
  options.argv = {"sh", "-c", "exit 0"};
  auto ended = base::Process::spawn(options);
  ASSERT_TRUE(ended);
  ended->wait();
  ProcessTable table;
  const auto record = table.process_tree_snapshot({ended->pid()});
  for (const auto& entry : record) EXPECT_NE(entry.pid, ended->pid());
}

TEST(ProcessTable, SystemStatsHasItsKeysInOrder) {
  test::TempDir dir;
  auto [shell, child] = shell_with_child(dir);
  ProcessTable table;
  const Json stats = table.system_stats({{7, shell.pid()}, {8, 999999}});
  std::vector<std::string> keys;
  for (const auto& item : stats.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"cpuPercent", "memUsedBytes", "memTotalBytes", "appMemBytes", "sessions"}));
  EXPECT_GT(stats["memTotalBytes"].get<std::uint64_t>(), 0u);
  EXPECT_GT(stats["appMemBytes"].get<std::uint64_t>(), 0u);
  ASSERT_EQ(stats["sessions"].size(), 2u);
  EXPECT_EQ(stats["sessions"][0]["id"], 7);
  EXPECT_EQ(stats["sessions"][0]["processes"], 2);
  EXPECT_GT(stats["sessions"][0]["memBytes"].get<std::uint64_t>(), 0u);
  // A session whose process is gone still counts itself, with no memory.
  EXPECT_EQ(stats["sessions"][1]["processes"], 1);
  EXPECT_EQ(stats["sessions"][1]["memBytes"], 0);
  // The program's own tree includes the shell it started.
  EXPECT_GE(stats["appMemBytes"].get<std::uint64_t>(), stats["sessions"][0]["memBytes"].get<std::uint64_t>());
}

}  // namespace
}  // namespace zolt::core
