#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>

#include "base/child_cgroups.h"
#include "base/child_guard_message.h"
#include "base/child_guard_records.h"
#include "base/proc_stat.h"
#include "base/process_groups.h"
#include "base/time.h"

namespace zolt::base {

namespace {

// How often groups are looked at to forget those that ended.
constexpr int kCheckIntervalMs = 1000;
// How long the kill at the end may take to land before the supervisor ends anyway.
constexpr std::int64_t kFinalKillMs = 2000;
// Groups kept at most: a child that forks groups without end cannot grow the supervisor without end.
constexpr std::size_t kMaxGroups = 4096;

struct Supervisor {
  std::map<pid_t, GroupRecord> groups;
  UniqueFd folder;
};

// A group is over once its first member is gone (or its number taken by another process) and no
// member remains.
bool group_ended(const GroupRecord& record) {
  const auto leader = read_proc_stat(record.group);
  if (leader && leader->start_time == record.start_time) return false;  // running, or not yet reaped
  if (!record.session) return ::kill(-record.group, 0) != 0;
  return live_group_members({record}).empty();
}

void forget_ended(Supervisor& supervisor) {
  for (auto it = supervisor.groups.begin(); it != supervisor.groups.end();) {
    if (!group_ended(it->second)) {
      ++it;
      continue;
    }
    remove_group_record(supervisor.folder.get(), it->second);
    it = supervisor.groups.erase(it);
  }
}

// Descendants that left their group are recorded as groups of their own while their parent still
// runs: once orphaned they are no longer below any recorded group.
void adopt_escaped(Supervisor& supervisor) {
  if (supervisor.groups.empty() || supervisor.groups.size() >= kMaxGroups) return;
  std::vector<GroupRecord> records;
  for (const auto& [group, record] : supervisor.groups) records.push_back(record);
  for (const auto& record : escaped_groups(records)) {
    if (supervisor.groups.size() >= kMaxGroups) break;
    supervisor.groups[record.group] = record;
    write_group_record(supervisor.folder.get(), record);
  }
}

void take(Supervisor& supervisor, const char* bytes, std::size_t size) {
  if (size < sizeof(GuardMessage)) return;
  GuardMessage message;
  std::memcpy(&message, bytes, sizeof message);
  if (message.kind == GuardMessageKind::Watch && message.group > 1) {
    const GroupRecord record{message.group, message.start_time, message.session != 0};
    // A number used again replaces its ended group, whose record goes with it.
    if (const auto old = supervisor.groups.find(record.group); old != supervisor.groups.end()) {
      remove_group_record(supervisor.folder.get(), old->second);
    }
    supervisor.groups[record.group] = record;
    write_group_record(supervisor.folder.get(), record);
    return;
  }
  if (message.kind == GuardMessageKind::RecordFolder) {
    supervisor.folder = open_record_folder(std::string(bytes + sizeof message, size - sizeof message));
    for (const auto& [group, record] : supervisor.groups) write_group_record(supervisor.folder.get(), record);
  }
}

[[noreturn]] void finish(Supervisor& supervisor) {
  std::vector<GroupRecord> records;
  for (const auto& [group, record] : supervisor.groups) records.push_back(record);
  // The children's cgroups first: that kill reaches whatever they started, in any group or tree.
  kill_all_child_cgroups(static_cast<int>(kFinalKillMs));
  kill_groups_and_wait(records, kFinalKillMs);
  for (const auto& record : records) remove_group_record(supervisor.folder.get(), record);
  ::_exit(0);
}

// Away from the program's terminal and signals: a Ctrl-C or a hang-up meant for the program must not
// end the supervisor before it has done its work.
void detach_from_program(int socket_fd) {
  ::setsid();
  ::prctl(PR_SET_NAME, "zolt-guard", 0, 0, 0);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU, SIGUSR1, SIGUSR2}) {
    ::signal(sig, SIG_IGN);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // Only the socket is kept (as descriptor 3) and standard error: pipes the program was started with
  // must see their end when the program ends, not when the supervisor does.
  const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd >= 0) {
    ::dup2(null_fd, 0);
    ::dup2(null_fd, 1);
  }
  // The socket goes to 3 and the cgroup folders to 4 and 5, each moved out of the way first so that
  // no dup2 lands on a descriptor still to be moved.
  socket_fd = ::fcntl(socket_fd, F_DUPFD, 1000);
  const int first_free = move_child_cgroup_fds(4);
  ::dup2(socket_fd, 3);
  ::close_range(static_cast<unsigned>(first_free), ~0U, 0);
  if (::chdir("/") != 0) {
    // Staying where the program was only keeps that folder busy.
  }
}

}  // namespace

void run_child_guard_supervisor(int socket_fd) {
  detach_from_program(socket_fd);
  constexpr int kSocket = 3;
  Supervisor supervisor;
  std::int64_t last_check = monotonic_ms();
  char buffer[sizeof(GuardMessage) + kGuardMaxPath + 64];
  while (true) {
    pollfd entry{kSocket, POLLIN, 0};
    const int ready = ::poll(&entry, 1, supervisor.groups.empty() ? -1 : kCheckIntervalMs);
    if (ready < 0 && errno != EINTR) finish(supervisor);
    if (ready > 0) {
      while (true) {
        const ssize_t got = ::recv(kSocket, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got == 0) finish(supervisor);  // the program has ended
        if (got < 0) {
          if (errno == EAGAIN || errno == EINTR) break;
          finish(supervisor);
        }
        take(supervisor, buffer, static_cast<std::size_t>(got));
      }
    }
    if (monotonic_ms() - last_check >= kCheckIntervalMs) {
      adopt_escaped(supervisor);
      forget_ended(supervisor);
      last_check = monotonic_ms();
    }
  }
}

}  // namespace zolt::base
