// Start-up to the first answered page call and to the interactive workbench, and idle memory (PSS of
// the program and its WebKit processes), of ZOLTMIRVA against a bare WebKitGTK window. Needs an X
// display (see bench/startup/run).
//   startup_bench ZOLTMIRVA BARE_WINDOW [RUNS]
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Sample {
  double startup_ms = 0;
  double pss_kib = 0;
};

std::vector<int> children_of(int pid) {
  std::vector<int> out;
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  int child = 0;
  while (in >> child) out.push_back(child);
  return out;
}

double pss_of(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Pss:", 0) == 0) return std::strtod(line.c_str() + 4, nullptr);
  }
  return 0;
}

double tree_pss(int pid) {
  double total = pss_of(pid);
  for (int child : children_of(pid)) total += tree_pss(child);
  return total;
}

// Starts the program, waits for `marker` on its standard error, then measures memory at rest.
Sample measure(const std::string& program, const std::string& marker) {
  int err[2];
  if (pipe2(err, O_CLOEXEC) != 0) std::exit(1);
  const auto started = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(err[1], 2);
    setenv("ZOLT_REPORT_FIRST_CALL", "1", 1);
    setenv("ZOLT_KEEP_PATH", "1", 1);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(err[1]);
  std::string seen;
  char buffer[4096];
  Sample sample;
  while (true) {
    const ssize_t n = read(err[0], buffer, sizeof buffer);
    if (n <= 0) break;
    seen.append(buffer, static_cast<std::size_t>(n));
    if (seen.find(marker) != std::string::npos) {
      sample.startup_ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
      break;
    }
  }
  std::this_thread::sleep_for(std::chrono::seconds(3));
  sample.pss_kib = tree_pss(pid);
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  close(err[0]);
  return sample;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: startup_bench ZOLTMIRVA BARE_WINDOW [RUNS]\n");
    return 2;
  }
  const int runs = argc > 3 ? std::atoi(argv[3]) : 5;
  std::vector<double> zolt_ms, zolt_pss, bare_ms, bare_pss, ready_ms;
  for (int i = 0; i < runs; ++i) {
    // Interleaved, so that both see the same machine state.
    const auto bare = measure(argv[2], "bare-first-call-answered");
    const auto zolt = measure(argv[1], "zolt-first-call-answered");
    bare_ms.push_back(bare.startup_ms);
    bare_pss.push_back(bare.pss_kib);
    zolt_ms.push_back(zolt.startup_ms);
    zolt_pss.push_back(zolt.pss_kib);
    // The same program again, up to the interactive workbench (the page's ready marker).
    ready_ms.push_back(measure(argv[1], "zolt-workbench-ready").startup_ms);
  }
  const double zm = median(zolt_ms), bm = median(bare_ms), zp = median(zolt_pss), bp = median(bare_pss);
  std::printf("start-up to first answered call (median of %d): ZOLTMIRVA %.0f ms, bare WebKitGTK %.0f ms, ratio %.2f (aim <= 1.3)\n",
              runs, zm, bm, zm / bm);
  std::printf("idle PSS of the process tree (median of %d): ZOLTMIRVA %.1f MiB, bare WebKitGTK %.1f MiB, ratio %.2f (aim <= 1.5)\n",
              runs, zp / 1024, bp / 1024, zp / bp);
  const double rm = median(ready_ms);
  std::printf("start-up to the interactive workbench (median of %d): ZOLTMIRVA %.0f ms, bare WebKitGTK first call %.0f ms, ratio %.2f (aim <= 1.5)\n",
              runs, rm, bm, rm / bm);
  return 0;
}
