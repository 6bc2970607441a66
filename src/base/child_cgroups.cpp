#include "base/child_cgroups.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstring>
#include <mutex>
#include <vector>

#include "base/atomic_file.h"
#include "base/time.h"
#include "base/unique_fd.h"

namespace zolt::base {

namespace {

constexpr std::string_view kRunPrefix = "zoltmirva-";

std::atomic<int> g_run_fd{-1};     // this run's folder; -1 when children get no cgroups
std::atomic<int> g_parent_fd{-1};  // the folder holding it (the program's own cgroup)
std::string g_run_name;            // "zoltmirva-PID", set once before any thread or fork
std::atomic<std::uint64_t> g_next{1};
std::mutex g_lock;
std::vector<std::string> g_unremoved;  // released while still holding processes

// The mount point of the cgroup v2 tree (from /proc/self/mountinfo), or "".
std::string cgroup2_mount() {
  const auto text = read_file("/proc/self/mountinfo");
  if (!text) return "";
  std::string_view rest(*text);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    const std::size_t dash = line.find(" - ");
    if (dash == std::string_view::npos || !line.substr(dash + 3).starts_with("cgroup2 ")) continue;
    // Fields: id, parent, major:minor, root, mount point, …
    std::size_t at = 0;
    for (int field = 0; field < 4 && at != std::string_view::npos; ++field) at = line.find(' ', at + 1);
    if (at == std::string_view::npos) continue;
    const std::size_t stop = line.find(' ', at + 1);
    const std::string_view point = line.substr(at + 1, stop - at - 1);
    if (point.find('\\') != std::string_view::npos) continue;  // escaped characters: not worth decoding
    return std::string(point);
  }
  return "";
}

// The program's own cgroup v2 path ("0::PATH" of /proc/self/cgroup), or "".
std::string own_cgroup() {
  const auto text = read_file("/proc/self/cgroup");
  if (!text) return "";
  const std::size_t at = text->find("0::");
  if (at == std::string::npos || (at != 0 && (*text)[at - 1] != '\n')) return "";
  const std::size_t end = text->find('\n', at);
  std::string path = text->substr(at + 3, end == std::string::npos ? std::string::npos : end - at - 3);
  if (path.empty() || path.front() != '/' || path.find("/..") != std::string::npos) return "";
  if (path == "/") path.clear();
  return path;
}

bool write_text_at(int dir, const std::string& name, std::string_view text) {
  const UniqueFd fd(::openat(dir, name.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
  return fd && ::write(fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

bool populated(int dir, const std::string& name) {
  const UniqueFd fd(::openat(dir, (name + "/cgroup.events").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) return false;
  char buffer[256];
  const ssize_t got = ::read(fd.get(), buffer, sizeof buffer - 1);
  if (got <= 0) return false;
  buffer[got] = 0;
  return std::strstr(buffer, "populated 1") != nullptr;
}

std::vector<std::string> subfolders(int dir) {
  std::vector<std::string> names;
  DIR* listing = ::fdopendir(::fcntl(dir, F_DUPFD_CLOEXEC, 0));
  if (!listing) return names;
  while (const dirent* entry = ::readdir(listing)) {
    if (entry->d_type == DT_DIR && entry->d_name[0] != '.') names.emplace_back(entry->d_name);
  }
  ::closedir(listing);
  return names;
}

// Kills everything below the folder `dir`, waits for it to empty, and removes its cgroups.
void kill_and_remove_below(int dir, int timeout_ms) {
  (void)write_text_at(dir, "cgroup.kill", "1");
  const std::int64_t deadline = monotonic_ms() + timeout_ms;
  while (populated(dir, ".") && monotonic_ms() < deadline) ::poll(nullptr, 0, 20);
  for (const auto& name : subfolders(dir)) (void)::unlinkat(dir, name.c_str(), AT_REMOVEDIR);
}

// The pid namespace's number (of /proc/self/ns/pid), or "0": a pid says which process it names only
// within its namespace, so a run's folder carries both.
std::string pid_namespace() {
  char target[64] = {};
  const ssize_t got = ::readlink("/proc/self/ns/pid", target, sizeof target - 1);
  if (got <= 0) return "0";
  const std::string_view text(target, static_cast<std::size_t>(got));
  const std::size_t open = text.find('[');
  const std::size_t close = text.find(']');
  if (open == std::string_view::npos || close == std::string_view::npos || close <= open + 1) return "0";
  return std::string(text.substr(open + 1, close - open - 1));
}

std::string run_folder_name(pid_t pid) {
  return std::string(kRunPrefix) + pid_namespace() + "-" + std::to_string(pid);
}

// The folders of earlier runs whose program is gone: what survived in them is killed, then they go.
// Folders of another pid namespace are left alone: their numbers cannot be looked up from here.
void sweep_earlier_runs(int parent_fd) {
  const std::string ours = std::string(kRunPrefix) + pid_namespace() + "-";
  for (const auto& name : subfolders(parent_fd)) {
    if (!name.starts_with(ours)) continue;
    pid_t pid = 0;
    const char* digits = name.c_str() + ours.size();
    const auto [end, error] = std::from_chars(digits, name.c_str() + name.size(), pid);
    if (error != std::errc() || *end != 0 || pid <= 1 || pid == ::getpid()) continue;
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;  // that run may still be going
    const UniqueFd run(::openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!run) continue;
    kill_and_remove_below(run.get(), 1000);
    (void)::unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR);
  }
}

UniqueFd open_own_cgroup() {
  const std::string mount = cgroup2_mount();
  if (mount.empty()) return UniqueFd();
  const std::string own = mount + own_cgroup();
  return UniqueFd(::open(own.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

}  // namespace

void sweep_child_cgroups_of_ended_runs() {
  const UniqueFd parent = open_own_cgroup();
  if (parent) sweep_earlier_runs(parent.get());
}

bool enable_child_cgroups() {
  if (g_run_fd.load() >= 0) return true;
  const UniqueFd parent = open_own_cgroup();
  if (!parent) return false;
  sweep_earlier_runs(parent.get());
  const std::string name = run_folder_name(::getpid());
  if (::mkdirat(parent.get(), name.c_str(), 0755) != 0 && errno != EEXIST) return false;
  UniqueFd run(::openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  // cgroup.kill (Linux 5.14) is what makes the cgroup worth having; the move must be allowed too.
  struct stat info{};
  if (!run || ::fstatat(run.get(), "cgroup.kill", &info, 0) != 0 || ::faccessat(run.get(), "cgroup.procs", W_OK, 0) != 0) {
    (void)::unlinkat(parent.get(), name.c_str(), AT_REMOVEDIR);
    return false;
  }
  g_run_name = name;
  g_parent_fd = ::fcntl(parent.get(), F_DUPFD_CLOEXEC, 0);
  g_run_fd = run.release();
  return true;
}

int move_child_cgroup_fds(int first) {
  const int run = g_run_fd.load();
  const int parent = g_parent_fd.load();
  if (run < 0 || parent < 0) return first;
  const int high_run = ::fcntl(run, F_DUPFD, 1000);
  const int high_parent = ::fcntl(parent, F_DUPFD, 1000);
  ::dup2(high_run, first);
  ::dup2(high_parent, first + 1);
  ::close(high_run);
  ::close(high_parent);
  g_run_fd = first;
  g_parent_fd = first + 1;
  return first + 2;
}

bool child_cgroups_enabled() {
  return g_run_fd.load() >= 0;
}

ChildCgroup make_child_cgroup() {
  const int run = g_run_fd.load();
  if (run < 0) return {};
  {
    std::lock_guard lock(g_lock);
    std::erase_if(g_unremoved, [&](const std::string& name) { return ::unlinkat(run, name.c_str(), AT_REMOVEDIR) == 0; });
  }
  ChildCgroup cgroup;
  cgroup.name = "c" + std::to_string(g_next.fetch_add(1));
  if (::mkdirat(run, cgroup.name.c_str(), 0755) != 0) return {};
  cgroup.procs_fd = ::openat(run, (cgroup.name + "/cgroup.procs").c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  if (cgroup.procs_fd < 0) {
    (void)::unlinkat(run, cgroup.name.c_str(), AT_REMOVEDIR);
    return {};
  }
  return cgroup;
}

void kill_child_cgroup(const std::string& name) {
  const int run = g_run_fd.load();
  if (run < 0 || name.empty()) return;
  (void)write_text_at(run, name + "/cgroup.kill", "1");
}

void release_child_cgroup(const std::string& name) {
  const int run = g_run_fd.load();
  if (run < 0 || name.empty()) return;
  if (::unlinkat(run, name.c_str(), AT_REMOVEDIR) == 0) return;
  std::lock_guard lock(g_lock);
  g_unremoved.push_back(name);
}

void kill_all_child_cgroups(int timeout_ms) {
  const int run = g_run_fd.load();
  if (run < 0) return;
  kill_and_remove_below(run, timeout_ms);
  const int parent = g_parent_fd.load();
  if (parent >= 0) (void)::unlinkat(parent, g_run_name.c_str(), AT_REMOVEDIR);
}

}  // namespace zolt::base
