// A program that starts the child guard, then children of each kind, and stays alive until killed.
//   guard_owner DIR [RECORD_FOLDER]
// Its children write their pids into DIR: "grandchild" (in the first child's group, deaf to SIGTERM),
// "other_job" (in a group of its own inside the second child's session, as a shell's job is) and
// "escaped" (below a child, in the group coreutils `timeout` makes of its own), "daemon" (orphaned in a
// session of its own at once: reached only through a cgroup) and "kept" (a child meant to outlive the
// program). It prints its guard's pid, whether children get cgroups, then "ready". It prints its guard's pid, then "ready".
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/child_cgroups.h"
#include "base/child_guard.h"
#include "base/process.h"

namespace {

zolt::base::SpawnOptions shell(const std::string& script) {
  zolt::base::SpawnOptions options;
  options.argv = {"/bin/sh", "-c", script};
  options.kill_on_drop = false;
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string dir = argv[1];
  if (!zolt::base::start_child_guard()) return 3;
  if (argc > 2) zolt::base::child_guard_record_in(argv[2]);

  std::vector<zolt::base::Process> children;
  auto group = shell("trap '' TERM; sleep 1000 & echo $! > " + dir + "/grandchild; wait");
  auto session = shell("perl -e 'setpgrp(0, 0); sleep 1000' & echo $! > " + dir + "/other_job; wait");
  session.new_session = true;
  auto escaped = shell("timeout 1000 sh -c 'echo $$ > " + dir + "/escaped; exec sleep 1000' & wait");
  // Leaves its parent's tree and its group at once: only a cgroup still holds it.
  auto daemon = shell("(setsid sh -c 'echo $$ > " + dir + "/daemon; exec sleep 1000' &); exec sleep 1000");
  auto kept = shell("echo $$ > " + dir + "/kept; exec sleep 1000");
  kept.outlives_program = true;
  for (const auto* options : {&group, &session, &escaped, &daemon, &kept}) {
    auto child = zolt::base::Process::spawn(*options);
    if (!child) return 4;
    children.push_back(std::move(*child));
  }
  std::printf("guard=%d\ncgroups=%d\nready\n", static_cast<int>(zolt::base::child_guard_pid()),
              zolt::base::child_cgroups_enabled() ? 1 : 0);
  std::fflush(stdout);
  while (true) ::pause();
}
