// The child guard with real processes: a program killed with SIGKILL leaves none of its groups running
// (a group deaf to SIGTERM, another job of a session), keeps what was meant to outlive it, and what a
// killed supervisor left is swept by the next start without touching a process that took a number over.
#include "base/child_guard.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <filesystem>

#include "base/child_cgroups.h"
#include "base/child_guard_records.h"
#include "base/proc_stat.h"
#include "base/process.h"
#include "base/time.h"
#include "support/eventually.h"
#include "support/process_watch.h"
#include "support/temp_dir.h"

namespace zolt::base {
namespace {

const std::string kOwner = ZOLT_BINARY_DIR "/tests/base/guard_owner";

// The owner program, running, with the pids of what it started.
struct Owner {
  std::optional<Process> process;
  pid_t guard = 0;
  pid_t grandchild = 0;
  pid_t other_job = 0;
  pid_t escaped = 0;
  pid_t daemon = 0;
  pid_t kept = 0;
  bool cgroups = false;

  ~Owner() {
    for (const pid_t pid : {grandchild, other_job, escaped, daemon, kept}) {
      if (pid > 1) ::kill(pid, SIGKILL);
    }
  }
};

// Reads the owner's output until its "ready" line (30 s at most).
std::string read_until_ready(int fd) {
  std::string out;
  const std::int64_t deadline = monotonic_ms() + 30'000;
  while (out.find("ready\n") == std::string::npos && monotonic_ms() < deadline) {
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, 100) <= 0) continue;
    char buffer[256];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    out.append(buffer, static_cast<std::size_t>(got));
  }
  return out;
}

void start_owner(Owner& owner, const test::TempDir& dir, const std::string& record_folder = {}) {
  SpawnOptions options;
  options.argv = {kOwner, dir.path()};
  if (!record_folder.empty()) options.argv.push_back(record_folder);
  options.stdout_mode = Stdio::Pipe;
  auto process = Process::spawn(options);
  ASSERT_TRUE(process) << app_error_message(process.error());
  owner.process.emplace(std::move(*process));
  const std::string out = read_until_ready(owner.process->stdout_pipe().get());
  ASSERT_NE(out.find("ready\n"), std::string::npos) << out;
  owner.guard = static_cast<pid_t>(std::stoi(out.substr(out.find("guard=") + 6)));
  owner.grandchild = test::pid_from_file(dir / "grandchild");
  owner.other_job = test::pid_from_file(dir / "other_job");
  owner.escaped = test::pid_from_file(dir / "escaped");
  owner.daemon = test::pid_from_file(dir / "daemon");
  owner.cgroups = out.find("cgroups=1") != std::string::npos;
  owner.kept = test::pid_from_file(dir / "kept");
  ASSERT_GT(owner.guard, 1);
  for (const pid_t pid : {owner.grandchild, owner.other_job, owner.escaped, owner.daemon, owner.kept}) {
    ASSERT_GT(pid, 1);
    ASSERT_TRUE(test::process_runs(pid));
  }
}

// The kill -9 of the program: the owner alone, not the tree below it.
void kill_owner(Owner& owner) {
  ::kill(owner.process->pid(), SIGKILL);
  owner.process->wait();
}

TEST(ChildGuard, AKilledProgramLeavesNoneOfItsGroupsRunning) {
  test::TempDir dir;
  Owner owner;
  ASSERT_NO_FATAL_FAILURE(start_owner(owner, dir));
  kill_owner(owner);

  EXPECT_TRUE(test::ends_within(owner.grandchild, std::chrono::seconds(10))) << "the group's member deaf to SIGTERM";
  EXPECT_TRUE(test::ends_within(owner.other_job, std::chrono::seconds(10))) << "the session's other job";
  EXPECT_TRUE(test::ends_within(owner.escaped, std::chrono::seconds(10))) << "a descendant in its own group";
  // Where the system gives the program cgroups, even what left the tree at once ends.
  if (owner.cgroups) {
    EXPECT_TRUE(test::ends_within(owner.daemon, std::chrono::seconds(10))) << "an orphaned daemon";
  }
  EXPECT_TRUE(test::ends_within(owner.guard, std::chrono::seconds(10))) << "the supervisor itself";
  EXPECT_TRUE(test::process_runs(owner.kept)) << "a child meant to outlive the program";
}

TEST(ChildGuard, ANextStartSweepsWhatASupervisorKilledAlongsideLeft) {
  test::TempDir dir;
  const std::string folder = dir / "groups";
  Owner owner;
  ASSERT_NO_FATAL_FAILURE(start_owner(owner, dir, folder));
  // The four groups and the one `timeout` made below one of them are recorded; the child meant to
  // outlive the program is not.
  ASSERT_TRUE(test::eventually([&] {
    const UniqueFd fd = open_record_folder(folder);
    return read_group_records(fd.get()).size() == 5;
  }));
  ::kill(owner.guard, SIGKILL);
  ASSERT_TRUE(test::ends_within(owner.guard, std::chrono::seconds(10)));
  kill_owner(owner);
  ASSERT_TRUE(test::process_runs(owner.grandchild));
  ASSERT_TRUE(test::process_runs(owner.other_job));
  // The shell above `timeout` ends: the escaped group is orphaned, reached only by its own record.
  const auto escaped = read_proc_stat(owner.escaped);
  ASSERT_TRUE(escaped);
  const auto timeout = read_proc_stat(escaped->parent);
  ASSERT_TRUE(timeout);
  ::kill(timeout->parent, SIGKILL);
  ASSERT_TRUE(test::ends_within(timeout->parent, std::chrono::seconds(10)));
  ASSERT_TRUE(test::process_runs(owner.escaped));

  // A record whose number now belongs to a process with another start time is not that group.
  SpawnOptions options;
  options.argv = {"sleep", "1000"};
  auto stranger = Process::spawn(options);
  ASSERT_TRUE(stranger);
  const UniqueFd fd = open_record_folder(folder);
  write_group_record(fd.get(), GroupRecord{stranger->pid(), 1, false});

  EXPECT_GE(sweep_recorded_groups(folder), 2);
  EXPECT_TRUE(test::ends_within(owner.grandchild, std::chrono::seconds(10)));
  EXPECT_TRUE(test::ends_within(owner.other_job, std::chrono::seconds(10)));
  EXPECT_TRUE(test::ends_within(owner.escaped, std::chrono::seconds(10)));
  if (owner.cgroups) {
    ASSERT_TRUE(test::process_runs(owner.daemon));
    // The next start's sweep of the cgroups of runs that are gone.
    sweep_child_cgroups_of_ended_runs();
    EXPECT_TRUE(test::ends_within(owner.daemon, std::chrono::seconds(10)));
  }
  EXPECT_TRUE(test::process_runs(stranger->pid()));
  EXPECT_TRUE(read_group_records(fd.get()).empty());
  EXPECT_TRUE(test::process_runs(owner.kept));
}

TEST(ChildGuard, RecordNamesAreReadBackOrRefused) {
  struct Case {
    const char* name;
    std::optional<GroupRecord> expected;
  };
  const Case cases[] = {
      {"4242-98765-g", GroupRecord{4242, 98765, false}},
      {"4242-98765-s", GroupRecord{4242, 98765, true}},
      {"1-5-g", std::nullopt},  // the first process is never ours
      {"0-5-g", std::nullopt},
      {"4242-98765", std::nullopt},
      {"4242-x-g", std::nullopt},
      {"4242-5-q", std::nullopt},
      {"-4242-5-g", std::nullopt},
      {"readme.txt", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = parse_group_record_name(c.name);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
    if (!got) continue;
    EXPECT_EQ(got->group, c.expected->group) << c.name;
    EXPECT_EQ(got->start_time, c.expected->start_time) << c.name;
    EXPECT_EQ(got->session, c.expected->session) << c.name;
    EXPECT_EQ(group_record_name(*got), c.name);
  }
}

}  // namespace
}  // namespace zolt::base
