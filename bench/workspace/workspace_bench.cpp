// Folder listing and watcher set-up against their everyday peers: `ls -U -l` on a folder of 100,000
// entries, and `inotifywait -r -m` on a tree of 100,000 files. Prints each time and the ratio (ours /
// peer; below 1 is faster). Usage: workspace_bench [ENTRIES] [RUNS]
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/process.h"
#include "workspace/dir_listing.h"
#include "workspace/workspace_watcher.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void make_files(const std::string& folder, int count) {
  std::filesystem::create_directories(folder);
  for (int i = 0; i < count; ++i) {
    const int fd = ::open(fmt::format("{}/file-{:06}.txt", folder, i).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
  }
}

template <typename Fn>
double best_of(int runs, Fn&& fn) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) best = std::min(best, fn());
  return best;
}

double time_list_dir(const std::string& folder) {
  const auto start = Clock::now();
  auto entries = zolt::workspace::list_dir(folder);
  const std::string answer = zolt::workspace::dir_entries_json(entries.value()).dump();
  const double ms = ms_since(start);
  if (answer.size() < 2) std::abort();
  return ms;
}

double time_ls(const std::string& folder) {
  zolt::base::SpawnOptions options;
  options.argv = {"ls", "-U", "-l", folder};
  options.stdout_mode = zolt::base::Stdio::Pipe;
  const auto start = Clock::now();
  auto run = zolt::base::run_capture(options, 60'000);
  const double ms = ms_since(start);
  if (!run || !run->status.success()) std::abort();
  return ms;
}

double time_watcher(const std::string& root) {
  const auto start = Clock::now();
  auto watcher = zolt::workspace::start_workspace_watcher({root}, [](const zolt::Json&) {});
  const double ms = ms_since(start);
  if (!watcher) {
    std::fprintf(stderr, "watcher failed: %s\n", watcher.error().text().c_str());
    std::exit(1);
  }
  return ms;
}

// inotifywait prints "Watches established." on its standard error once every folder is watched.
double time_inotifywait(const std::string& root) {
  zolt::base::SpawnOptions options;
  options.argv = {"inotifywait", "-r", "-m", root};
  options.stderr_mode = zolt::base::Stdio::Pipe;
  const auto start = Clock::now();
  auto process = zolt::base::Process::spawn(options);
  if (!process) std::abort();
  std::string seen;
  char buffer[512];
  while (seen.find("Watches established.") == std::string::npos) {
    const ssize_t n = ::read(process->stderr_pipe().get(), buffer, sizeof buffer);
    if (n <= 0) break;
    seen.append(buffer, static_cast<std::size_t>(n));
  }
  const double ms = ms_since(start);
  process->kill_group(SIGKILL);
  process->wait();
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  const int entries = argc > 1 ? std::atoi(argv[1]) : 100'000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  char pattern[] = "/tmp/zolt-bench-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const std::string base = pattern;

  const std::string flat = base + "/flat";
  make_files(flat, entries);
  const double ours_list = best_of(runs, [&] { return time_list_dir(flat); });
  const double ls = best_of(runs, [&] { return time_ls(flat); });
  std::printf("fs_list_dir, %d entries: %.1f ms; ls -U -l: %.1f ms; ratio %.2f\n", entries, ours_list, ls,
              ours_list / ls);

  // A tree of 1,000 folders with entries / 1,000 files each.
  const std::string tree = base + "/tree";
  const int folders = 1000;
  for (int d = 0; d < folders; ++d) make_files(fmt::format("{}/d{:04}/sub", tree, d), entries / folders);
  const bool have_peer = zolt::base::find_executable("inotifywait", std::getenv("PATH") ? std::getenv("PATH") : "").has_value();
  const double ours_watch = best_of(runs, [&] { return time_watcher(tree); });
  if (have_peer) {
    const double peer = best_of(runs, [&] { return time_inotifywait(tree); });
    std::printf("watcher set-up, %d files in %d folders: %.1f ms; inotifywait -r -m: %.1f ms; ratio %.2f\n", entries,
                folders * 2, ours_watch, peer, ours_watch / peer);
  } else {
    std::printf("watcher set-up, %d files: %.1f ms; inotifywait not installed, no ratio\n", entries, ours_watch);
  }
  std::filesystem::remove_all(base);
  return 0;
}
