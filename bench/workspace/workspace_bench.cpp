// Folder listing, file reads and watcher set-up against their everyday peers: `ls -U -l` on a folder
// of 100,000 entries, `cat` of 2,000 small files (read the way the file command does, confined
// beneath the root's descriptor, and by name as a check on what the confinement costs), and
// `inotifywait -r -m` on a tree of 100,000 files. Prints each time and the ratio (ours / peer; below
// 1 is faster). Usage: workspace_bench [ENTRIES] [RUNS]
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
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/process.h"
#include "workspace/confined_path.h"
#include "workspace/dir_listing.h"
#include "workspace/path_confinement.h"
#include "workspace/text_file.h"
#include "workspace/workspace_watcher.h"

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock is not moved by changes to the system time, and the double keeps fractions of a
// millisecond.
double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The files stay empty, because the listing and watcher benchmarks depend on how many entries
// there are and not on what they hold. Number 42 becomes file-000042.txt.
void make_files(const std::string& folder, int count) {
  std::filesystem::create_directories(folder);
  for (int i = 0; i < count; ++i) {
    const int fd = ::open(fmt::format("{}/file-{:06}.txt", folder, i).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
  }
}

// Keeps the fastest run, since other load on the machine can only add time. The start value is
// larger than any real time, so the first run replaces it; with runs at 0 or below, fn is never
// called and 1e300 comes back.
template <typename Fn>
double best_of(int runs, Fn&& fn) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) best = std::min(best, fn());
  return best;
}

double time_list_dir(const std::string& folder) {
  const auto start = Clock::now();
  auto entries = zolt::workspace::list_dir(folder);
  // Turning the entries into JSON text is timed too, as the time of ls also includes formatting
  // its output.
  const std::string answer = zolt::workspace::dir_entries_json_text(entries.value()).text;
  const double ms = ms_since(start);
  // Even an empty JSON array or object takes two characters. The check also uses the answer, after
  // the clock has been read.
  if (answer.size() < 2) std::abort();
  return ms;
}

// Runs a peer tool with its output captured and answers how long it took; a failed run ends the bench.
double time_tool(std::vector<std::string> argv) {
  zolt::base::SpawnOptions options;
  options.argv = std::move(argv);
  options.stdout_mode = zolt::base::Stdio::Pipe;
  const auto start = Clock::now();
  auto run = zolt::base::run_capture(options, 60'000);
  // Read before the status is checked, so the figure covers starting the tool, its work and
  // collecting its output.
  const double ms = ms_since(start);
  if (!run || !run->status.success()) std::abort();
  return ms;
}

// -U leaves the entries in directory order, so no sorting is timed, while -l makes ls look up the
// metadata of every entry.
double time_ls(const std::string& folder) { return time_tool({"ls", "-U", "-l", folder}); }

// time_cat passes this many paths on one command line, at roughly 50 bytes each, so a much larger
// count can run into the system's limit on argument length.
constexpr int kReadFiles = 2000;

std::vector<std::string> make_text_files(const std::string& folder) {
  std::vector<std::string> paths;
  const std::string line = "a line of ordinary source text, long enough to be typical;\n";
  // The line is 59 bytes, so the loop stops after 70 copies, at 4130 bytes.
  std::string content;
  while (content.size() < 4096) content += line;
  for (int i = 0; i < kReadFiles; ++i) {
    // Spreads the files over 50 folders: number 123 becomes src/m23/file-0123.txt.
    const std::string path = fmt::format("{}/src/m{:02}/file-{:04}.txt", folder, i % 50, i);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // A short write counts as a failure too, so every file has the full content before anything is
    // timed.
    if (fd < 0 || ::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size())) std::abort();
    ::close(fd);
    paths.push_back(path);
  }
  return paths;
}

// What fs_read_text does: confine, open beneath the root, decode.
double time_confined_reads(const std::vector<std::string>& roots, const std::vector<std::string>& paths) {
  const auto start = Clock::now();
  std::size_t total = 0;
  for (const auto& path : paths) {
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    auto opened = zolt::workspace::open_in_workspace(roots, path, O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (!opened) std::abort();
    // Summing the sizes uses each decoded text, and the total is checked once the clock has been
    // read.
    total += zolt::workspace::read_text_fd(opened->fd.get(), opened->where.path).value().content.size();
  }
  const double ms = ms_since(start);
  if (total == 0) std::abort();
  return ms;
}

// The same by name: made canonical, then opened again by name.
double time_by_name_reads(const std::vector<std::string>& roots, const std::vector<std::string>& paths) {
  const auto start = Clock::now();
  std::size_t total = 0;
  for (const auto& path : paths) {
    const auto real = zolt::workspace::resolve_in_workspace(roots, path);
    total += zolt::workspace::read_text_file(real.value()).value().content.size();
  }
  const double ms = ms_since(start);
  if (total == 0) std::abort();
  return ms;
}

// One cat process reads all the files, so its start-up cost is paid once per round and not once
// per file.
double time_cat(const std::vector<std::string>& paths) {
  std::vector<std::string> argv = {"cat"};
  argv.insert(argv.end(), paths.begin(), paths.end());
  return time_tool(std::move(argv));
}

struct Spread {
  double min, median, max;
};

// Takes a copy, so sorting leaves the caller's rounds in order. The list must not be empty. With
// an even count the median is the upper of the two middle values: of four times, the third.
Spread spread_of(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return {times.front(), times[times.size() / 2], times.back()};
}

// The load over the last minute, or -1 when the system cannot supply it.
double load_average() {
  double load[1] = {0};
  return ::getloadavg(load, 1) == 1 ? load[0] : -1;
}

// Rounds interleave the three readers so that a change in the machine's load hits all of them.
void bench_reads(const std::string& base, int runs) {
  // Only base exists at this point, and canonical needs an existing path, so "/reads" is added
  // afterwards. Resolving base first keeps a symlinked /tmp out of the root and of the paths built
  // from it.
  const std::string root = std::filesystem::canonical(base).string() + "/reads";
  std::filesystem::create_directories(root);
  const auto paths = make_text_files(root);
  const std::vector<std::string> roots{root};
  std::vector<double> confined, by_name, cat;
  // At least three rounds are run even when fewer are asked for, so spread_of always has a real
  // middle value.
  for (int round = 0; round < std::max(runs, 3); ++round) {
    confined.push_back(time_confined_reads(roots, paths));
    by_name.push_back(time_by_name_reads(roots, paths));
    cat.push_back(time_cat(paths));
  }
  const Spread c = spread_of(confined), n = spread_of(by_name), p = spread_of(cat);
  std::printf("fs_read_text, %d files of 4 KB (load %.2f): confined %.1f/%.1f/%.1f ms, by name %.1f/%.1f/%.1f ms, "
              "cat %.1f/%.1f/%.1f ms (min/median/max); ratio to cat %.2f, confined / by name %.2f\n",
              kReadFiles, load_average(), c.min, c.median, c.max, n.min, n.median, n.max, p.min, p.median, p.max,
              c.median / p.median, c.median / n.median);
}

// Measures until the start call returns. The watcher is destroyed on leaving the function, after
// the time was taken, so tearing it down is not counted.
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
  // The ready message arrives on this stream, so it has to be a pipe the loop below can read.
  options.stderr_mode = zolt::base::Stdio::Pipe;
  const auto start = Clock::now();
  auto process = zolt::base::Process::spawn(options);
  if (!process) std::abort();
  std::string seen;
  char buffer[512];
  // The message can be split between two reads, so the search covers all the text gathered so far
  // and not just the latest piece.
  while (seen.find("Watches established.") == std::string::npos) {
    const ssize_t n = ::read(process->stderr_pipe().get(), buffer, sizeof buffer);
    if (n <= 0) break;
    seen.append(buffer, static_cast<std::size_t>(n));
  }
  const double ms = ms_since(start);
  // With -m the tool keeps running until it is stopped. Killing and reaping it here, after the
  // time was taken, keeps one run's watches from overlapping the next.
  process->kill_group(SIGKILL);
  process->wait();
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  const int entries = argc > 1 ? std::atoi(argv[1]) : 100'000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
  // pointer to a literal.
  char pattern[] = "/tmp/zolt-bench-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const std::string base = pattern;

  const std::string flat = base + "/flat";
  make_files(flat, entries);
  const double ours_list = best_of(runs, [&] { return time_list_dir(flat); });
  const double ls = best_of(runs, [&] { return time_ls(flat); });
  std::printf("fs_list_dir, %d entries: %.1f ms; ls -U -l: %.1f ms; ratio %.2f\n", entries, ours_list, ls,
              ours_list / ls);

  bench_reads(base, runs);

  // A tree of 1,000 folders with entries / 1,000 files each.
  const std::string tree = base + "/tree";
  const int folders = 1000;
  // Each pass creates two folders, dNNNN and the sub inside it that holds the files, which is why
  // the report prints folders * 2. With 100,000 entries each sub gets 100 files.
  for (int d = 0; d < folders; ++d) make_files(fmt::format("{}/d{:04}/sub", tree, d), entries / folders);
  // Checked up front because time_inotifywait aborts when the tool cannot be started. getenv
  // returns null for an unset PATH, hence the empty string in its place.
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
