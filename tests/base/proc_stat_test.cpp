#include "base/proc_stat.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "base/atomic_file.h"
#include "base/process.h"
#include "support/process_watch.h"
#include "support/temp_dir.h"

namespace zolt::base {
namespace {

using namespace std::chrono_literals;

bool contains(const std::vector<pid_t>& pids, pid_t pid) { return std::find(pids.begin(), pids.end(), pid) != pids.end(); }

TEST(ProcStat, ReadsThisProcess) {
  const auto stat = read_proc_stat(::getpid());
  ASSERT_TRUE(stat.has_value());
  EXPECT_EQ(stat->pid, ::getpid());
  EXPECT_EQ(stat->parent, ::getppid());
  EXPECT_EQ(stat->state, 'R');
  EXPECT_FALSE(stat->ended());
  EXPECT_GT(stat->start_time, 0u);
  EXPECT_GT(stat->resident_pages, 0u);
  // The start time names the process: a second reading gives the same.
  EXPECT_EQ(read_proc_stat(::getpid())->start_time, stat->start_time);
  EXPECT_TRUE(contains(list_proc_pids(), ::getpid()));
}

TEST(ProcStat, ANameWithSpacesAndParenthesesDoesNotShiftTheFields) {
  test::TempDir dir;
  SpawnOptions options;
  // The shell renames itself to something that looks like the end of the name and more fields, then
  // starts a sleeper and waits for it.
  options.argv = {"sh", "-c",
                  "printf 'x) Z 1 (y' > /proc/$$/comm; sleep 30 & echo $! > " + (dir / "child") + "; wait"};
  auto shell = Process::spawn(options);
  ASSERT_TRUE(shell);
  const pid_t child = test::pid_from_file(dir / "child");
  ASSERT_GT(child, 1);
  ASSERT_EQ(read_file("/proc/" + std::to_string(shell->pid()) + "/comm").value_or(""), "x) Z 1 (y\n");

  const auto parent = read_proc_stat(shell->pid());
  ASSERT_TRUE(parent.has_value());
  EXPECT_EQ(parent->parent, ::getpid());
  EXPECT_FALSE(parent->ended());
  EXPECT_GE(parent->start_time, read_proc_stat(::getpid())->start_time);
  const auto sleeper = read_proc_stat(child);
  ASSERT_TRUE(sleeper.has_value());
  EXPECT_EQ(sleeper->parent, shell->pid());
  EXPECT_GE(sleeper->start_time, parent->start_time);

  // The tree as /proc shows it: this process, the shell under it, the sleeper under that.
  std::map<pid_t, pid_t> parents;
  for (const pid_t pid : list_proc_pids()) {
    if (const auto stat = read_proc_stat(pid)) parents.emplace(pid, stat->parent);
  }
  EXPECT_EQ(process_tree_walk(parents, {shell->pid()}), (std::vector<pid_t>{shell->pid(), child}));
  const auto mine = process_tree_walk(parents, {::getpid()});
  EXPECT_EQ(mine.front(), ::getpid());
  EXPECT_TRUE(contains(mine, shell->pid()));
  EXPECT_TRUE(contains(mine, child));
}

TEST(ProcStat, AZombieIsEndedAndAReapedProcessIsGone) {
  SpawnOptions options;
  options.argv = {"true"};
  auto done = Process::spawn(options);
  ASSERT_TRUE(done);
  const pid_t pid = done->pid();
  // Not reaped yet: it stays listed, as a zombie, until waited for.
  std::optional<ProcStat> stat;
  for (int i = 0; i < 1000; ++i) {
    stat = read_proc_stat(pid);
    if (!stat || stat->ended()) break;
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(stat.has_value());
  EXPECT_EQ(stat->state, 'Z');
  EXPECT_TRUE(stat->ended());
  done->wait();
  EXPECT_FALSE(read_proc_stat(pid).has_value());
  EXPECT_FALSE(contains(list_proc_pids(), pid));
}

TEST(ProcessTreeWalk, GoesBreadthFirstAndNamesEachProcessOnce) {
  // 40 is the grandchild of 20 but comes before its parent 30 in the map; 1 and 2 are each other's
  // parent, which /proc never shows but must not loop.
  const std::map<pid_t, pid_t> parents = {{20, 10}, {30, 20}, {40, 30}, {50, 99}, {5, 40}, {25, 10}, {1, 2}, {2, 1}};
  struct Case {
    std::vector<pid_t> roots;
    std::vector<pid_t> walk;
  };
  const Case cases[] = {
      {{10}, {10, 20, 25, 30, 40, 5}},
      {{30, 10}, {30, 10, 40, 20, 25, 5}},  // a root under another root is named once, first as a root
      {{77}, {77}},                         // an unknown root is still the root of its own (empty) tree
      {{10, 10}, {10, 20, 25, 30, 40, 5}},
      {{1}, {1, 2}},
      {{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(process_tree_walk(parents, c.roots), c.walk) << ::testing::PrintToString(c.roots);
}

}  // namespace
}  // namespace zolt::base
