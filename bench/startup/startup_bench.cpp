// Start-up of ZOLTMIRVA with a project folder open, against a bare WebKitGTK window (the peer): to
// the first answered page call, to the interactive workbench (the page's ready marker, with the
// folder open), and idle memory once settled (PSS of the program and every process under it, the
// WebKit web and network processes included). ZOLTMIRVA starts with a project folder open, as users
// start it (a git repository of a few hundred files made here, or FOLDER when given). Rounds are
// interleaved, who goes first alternating; each figure is given as median, min and max, with the load
// average before and after. Needs an X display (see bench/startup/run).
// The like-for-like peer is the bare window with the program's own compositing choice (off where no
// GPU render node exists: the page is then painted on the CPU, which changes both time and memory).
// Where that differs from WebKit's default, the bare window runs both ways each round and both
// ratios are printed; the aims are judged against the like-for-like one.
//   startup_bench ZOLTMIRVA BARE_WINDOW [RUNS] [FOLDER] [SETTLE_SECONDS]
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "core/page_compositing.h"
#include "round_stats.h"

namespace {

struct Sample {
  // Milliseconds from the start to each marker, in the order asked.
  std::vector<double> marks_ms;
  double pss_kib = 0;
  // The anonymous part alone: file pages' PSS falls as other processes on the machine map the same
  // libraries (other WebKit programs), anonymous memory is the tree's own whatever runs beside it.
  double anon_kib = 0;
  // The tree's resident pages, each counted once however many of its processes map it, and whatever
  // other programs map the same files (their share moves the PSS by tens of MiB between rounds on a
  // busy machine). Negative where the page frames cannot be read (they need CAP_SYS_ADMIN).
  double own_pages_kib = -1;
  // The anonymous part by process: the program's own (its guard beside it), WebKit's web process and
  // its network process. The gap to the bare window is read here, not guessed.
  std::map<std::string, double> anon_by_role;
  // The program's own start-up steps ("zolt-trace <ms> <step>" lines), in milliseconds from its start.
  std::map<std::string, double> steps;
};

// The steps worth comparing between rounds: each one's time depends less on the machine's load than
// the total does, and the differences between them show where the time goes.
const char* const kSteps[] = {"program entered",
                              "gtk ready",
                              "data directory and database open",
                              "web context ready",
                              "main window shown",
                              "web process started",
                              "network process started",
                              "application state built",
                              "receivers and services started",
                              "page served",
                              "page load event 0",
                              "page page response end",
                              "page page dom interactive",
                              "page entry module running",
                              "page script running",
                              "page user settings loaded",
                              "page fonts ready",
                              "page start-up info read",
                              "page shell requested",
                              "page shell module running",
                              "page shell first render",
                              "page shell mounted",
                              "page canvas ready",
                              "page folder applied",
                              "page folder listed",
                              "page folder open",
                              "first call answered"};

std::map<std::string, double> trace_steps(const std::string& text) {
  std::map<std::string, double> steps;
  std::size_t at = 0;
  while ((at = text.find("zolt-trace ", at)) != std::string::npos) {
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at + 11, end == std::string::npos ? std::string::npos : end - at - 11);
    at = end == std::string::npos ? text.size() : end;
    char* rest = nullptr;
    const double ms = std::strtod(line.c_str(), &rest);
    std::string step(rest ? rest : "");
    step.erase(0, step.find_first_not_of(' '));
    if (!step.empty() && !steps.contains(step)) steps[step] = ms;
  }
  return steps;
}

int g_settle_seconds = 5;

std::vector<int> children_of(int pid) {
  std::vector<int> out;
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  int child = 0;
  while (in >> child) out.push_back(child);
  return out;
}

// One field of the process's memory summary, in KiB ("Pss:", "Pss_Anon:").
double rollup_of(int pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::strtod(line.c_str() + field.size(), nullptr);
  }
  return 0;
}

double tree_rollup(int pid, const std::string& field) {
  double total = rollup_of(pid, field);
  for (int child : children_of(pid)) total += tree_rollup(child, field);
  return total;
}

// Every resident page of the tree, counted once: the page frames of each mapping with pages present,
// read from /proc/PID/pagemap. False when the frames are hidden (no CAP_SYS_ADMIN).
bool collect_frames(int pid, std::unordered_set<std::uint64_t>& frames) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/smaps");
  const int pagemap = ::open(("/proc/" + std::to_string(pid) + "/pagemap").c_str(), O_RDONLY | O_CLOEXEC);
  if (pagemap < 0) return false;
  const std::uint64_t page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  std::uint64_t start = 0, end = 0;
  std::string line;
  std::vector<std::uint64_t> entries;
  bool frames_visible = true;
  while (frames_visible && std::getline(maps, line)) {
    std::uint64_t a = 0, b = 0;
    if (std::sscanf(line.c_str(), "%" SCNx64 "-%" SCNx64 " ", &a, &b) == 2 && line.find(':') > line.find(' ')) {
      start = a;
      end = b;
      continue;
    }
    if (line.rfind("Rss:", 0) != 0 || std::strtoull(line.c_str() + 4, nullptr, 10) == 0) continue;
    for (std::uint64_t at = start; at < end;) {
      const std::uint64_t count = std::min<std::uint64_t>((end - at) / page, 65536);
      entries.resize(count);
      const ssize_t got = ::pread(pagemap, entries.data(), count * 8, static_cast<off_t>(at / page * 8));
      if (got <= 0) break;
      for (std::size_t i = 0; i < static_cast<std::size_t>(got) / 8; ++i) {
        if (!(entries[i] >> 63)) continue;
        const std::uint64_t frame = entries[i] & ((1ULL << 55) - 1);
        if (frame == 0) frames_visible = false;
        frames.insert(frame);
      }
      at += static_cast<std::uint64_t>(got) / 8 * page;
    }
  }
  ::close(pagemap);
  if (!frames_visible) return false;
  for (int child : children_of(pid)) {
    if (!collect_frames(child, frames)) return false;
  }
  return true;
}

double tree_own_pages_kib(int pid) {
  std::unordered_set<std::uint64_t> frames;
  if (!collect_frames(pid, frames)) return -1;
  return static_cast<double>(frames.size()) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1024.0;
}

std::string role_of(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  if (name.starts_with("WebKitWebProces")) return "web process";
  if (name.starts_with("WebKitNetworkPr")) return "network process";
  return "program";
}

// When the process began, in milliseconds after boot (the kernel's clock ticks, as the traces count).
double start_ms_of(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(in, text);
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i) {
  }
  return std::strtod(field.c_str(), nullptr) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// WebKit's processes started, on the traces' clock (from the program's own start, to the clock tick).
void child_starts(int pid, std::map<std::string, double>& steps) {
  const double start = start_ms_of(pid);
  for (int child : children_of(pid)) {
    const std::string role = role_of(child);
    if (role != "program") steps[role + " started"] = start_ms_of(child) - start;
  }
}

void anon_by_role(int pid, std::map<std::string, double>& out) {
  out[role_of(pid)] += rollup_of(pid, "Pss_Anon:");
  for (int child : children_of(pid)) anon_by_role(child, out);
}

// Starts the program, waits for each marker on its standard error in turn, lets it settle, then
// measures the memory of its process tree at rest. A program that ends before a marker fails the run.
Sample measure(const std::string& program, const std::vector<std::string>& markers, const std::string& argument = {}) {
  int err[2];
  if (pipe2(err, O_CLOEXEC) != 0) std::exit(1);
  const auto started = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(err[1], 2);
    setenv("ZOLT_REPORT_FIRST_CALL", "1", 1);
    setenv("ZOLT_KEEP_PATH", "1", 1);
    setenv("ZOLT_STARTUP_TRACE", "1", 1);
    if (argument.empty()) {
      execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    } else {
      execl(program.c_str(), program.c_str(), argument.c_str(), static_cast<char*>(nullptr));
    }
    _exit(127);
  }
  close(err[1]);
  std::string seen;
  char buffer[4096];
  Sample sample;
  std::size_t next = 0;
  while (next < markers.size()) {
    const ssize_t n = read(err[0], buffer, sizeof buffer);
    if (n <= 0) {
      std::fprintf(stderr, "%s ended before printing %s\n", program.c_str(), markers[next].c_str());
      std::exit(1);
    }
    seen.append(buffer, static_cast<std::size_t>(n));
    while (next < markers.size() && seen.find(markers[next]) != std::string::npos) {
      sample.marks_ms.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
      ++next;
    }
  }
  std::map<std::string, double> started_children;
  child_starts(pid, started_children);
  // Idle means after the start-up work has died down (listings, git status, language detection).
  std::this_thread::sleep_for(std::chrono::seconds(g_settle_seconds));
  sample.pss_kib = tree_rollup(pid, "Pss:");
  sample.anon_kib = tree_rollup(pid, "Pss_Anon:");
  sample.own_pages_kib = tree_own_pages_kib(pid);
  anon_by_role(pid, sample.anon_by_role);
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  // The page's marks follow the ready marker and are in the pipe by now. WebKit's processes may still
  // hold its other end, so the pipe is drained without waiting.
  fcntl(err[0], F_SETFL, fcntl(err[0], F_GETFL) | O_NONBLOCK);
  while (true) {
    const ssize_t n = read(err[0], buffer, sizeof buffer);
    if (n <= 0) break;
    seen.append(buffer, static_cast<std::size_t>(n));
  }
  sample.steps = trace_steps(seen);
  sample.steps.insert(started_children.begin(), started_children.end());
  close(err[0]);
  return sample;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string spread(const std::vector<double>& values, double scale, const char* unit) {
  char text[128];
  std::snprintf(text, sizeof text, "%.1f %s (min %.1f, max %.1f %s)", median(values) / scale, unit,
                *std::min_element(values.begin(), values.end()) / scale,
                *std::max_element(values.begin(), values.end()) / scale, unit);
  return text;
}

// A project of a few hundred small files under git, made in a fresh temporary folder.
std::string make_project() {
  char pattern[] = "/tmp/zolt-startup-project-XXXXXX";
  if (!mkdtemp(pattern)) std::exit(1);
  const std::string root = pattern;
  for (int d = 0; d < 10; ++d) {
    const std::string folder = root + "/src/part" + std::to_string(d);
    std::filesystem::create_directories(folder);
    for (int f = 0; f < 40; ++f) {
      std::ofstream(folder + "/file" + std::to_string(f) + ".ts") << "export const value" << f << " = " << f << ";\n";
    }
  }
  std::ofstream(root + "/README.md") << "# project\n";
  const std::string git = "git -C '" + root + "' -c user.name=b -c user.email=b@b ";
  if (std::system((git + "init -q && " + git + "add -A && " + git + "commit -qm base").c_str()) != 0) std::exit(1);
  return root;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: startup_bench ZOLTMIRVA BARE_WINDOW [RUNS] [FOLDER] [SETTLE_SECONDS]\n");
    return 2;
  }
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  const bool own_project = argc <= 4 || std::string(argv[4]).empty();
  const std::string folder = own_project ? make_project() : std::string(argv[4]);
  if (argc > 5) g_settle_seconds = std::max(0, std::atoi(argv[5]));
  const std::string load_before = zolt::bench::load_average();
  // What the program decides on this machine, by its own code; the bare window then paints the same way.
  const bool composited = zolt::core::page_compositing_wanted();
  std::vector<double> zolt_ms, ready_ms, zolt_pss, bare_ms, bare_pss, gl_ms, gl_pss, zolt_anon, bare_anon, zolt_own, bare_own;
  std::map<std::string, std::vector<double>> steps, bare_steps, zolt_roles, bare_roles;
  const auto bare = [&](bool like) {
    const Sample sample = measure(argv[2], {"bare-first-call-answered"}, like && !composited ? "--no-compositing" : "");
    (like ? bare_ms : gl_ms).push_back(sample.marks_ms[0]);
    (like ? bare_pss : gl_pss).push_back(sample.pss_kib);
    if (like) bare_anon.push_back(sample.anon_kib);
    if (like && sample.own_pages_kib >= 0) bare_own.push_back(sample.own_pages_kib);
    if (like) {
      for (const auto& [step, ms] : sample.steps) bare_steps[step].push_back(ms);
    }
    if (like) {
      for (const auto& [role, kib] : sample.anon_by_role) bare_roles[role].push_back(kib);
    }
  };
  for (int i = 0; i < runs; ++i) {
    // Interleaved, so that all see the same machine state; who goes first alternates.
    const bool bare_first = i % 2 == 0;
    if (bare_first) bare(true);
    if (bare_first && !composited) bare(false);
    const Sample zolt = measure(argv[1], {"zolt-first-call-answered", "zolt-workbench-ready"}, folder);
    if (!bare_first) bare(true);
    if (!bare_first && !composited) bare(false);
    zolt_ms.push_back(zolt.marks_ms[0]);
    ready_ms.push_back(zolt.marks_ms[1]);
    zolt_pss.push_back(zolt.pss_kib);
    zolt_anon.push_back(zolt.anon_kib);
    if (zolt.own_pages_kib >= 0) zolt_own.push_back(zolt.own_pages_kib);
    for (const auto& [step, ms] : zolt.steps) steps[step].push_back(ms);
    for (const auto& [role, kib] : zolt.anon_by_role) zolt_roles[role].push_back(kib);
  }
  std::printf("%d rounds with the folder %s open, memory after %d s at rest; load average before %s, after %s\n", runs,
              folder.c_str(), g_settle_seconds, load_before.c_str(), zolt::bench::load_average().c_str());
  const char* const policy = composited ? "composited through GL (a GPU render node is present)"
                                        : "painted on the CPU, compositing off (no GPU render node)";
  std::printf("the program's page is %s; the like-for-like bare window does the same\n", policy);
  const double zm = median(zolt_ms), bm = median(bare_ms), rm = median(ready_ms), zp = median(zolt_pss),
               bp = median(bare_pss);
  std::printf(
      "start-up to the interactive workbench: ZOLTMIRVA %s, like-for-like bare WebKitGTK window to its first call "
      "%s, ratio %.2f (aim <= 1.3)\n",
      spread(ready_ms, 1, "ms").c_str(), spread(bare_ms, 1, "ms").c_str(), rm / bm);
  std::printf("start-up to the first answered call: ZOLTMIRVA %s, like-for-like bare WebKitGTK %s, ratio %.2f\n",
              spread(zolt_ms, 1, "ms").c_str(), spread(bare_ms, 1, "ms").c_str(), zm / bm);
  std::printf(
      "idle PSS of the process tree with the folder open: ZOLTMIRVA %s, like-for-like bare WebKitGTK %s, ratio "
      "%.2f (aim <= 1.2)\n",
      spread(zolt_pss, 1024, "MiB").c_str(), spread(bare_pss, 1024, "MiB").c_str(), zp / bp);
  std::printf("  of which anonymous (the same whatever else maps the libraries): ZOLTMIRVA %s, bare %s, ratio %.2f\n",
              spread(zolt_anon, 1024, "MiB").c_str(), spread(bare_anon, 1024, "MiB").c_str(),
              median(zolt_anon) / median(bare_anon));
  if (!zolt_own.empty() && !bare_own.empty()) {
    std::printf(
        "  resident pages of the tree, each counted once (whatever else maps the same files): ZOLTMIRVA %s, bare %s, "
        "ratio %.2f\n",
        spread(zolt_own, 1024, "MiB").c_str(), spread(bare_own, 1024, "MiB").c_str(),
        median(zolt_own) / median(bare_own));
  }
  for (const char* role : {"program", "web process", "network process"}) {
    if (!zolt_roles.contains(role) || !bare_roles.contains(role)) continue;
    std::printf("    %-16s ZOLTMIRVA %s, bare %s\n", role, spread(zolt_roles[role], 1024, "MiB").c_str(),
                spread(bare_roles[role], 1024, "MiB").c_str());
  }
  if (!composited) {
    // Unlike work, named: WebKit's default composites through software GL here, which the program does not.
    const double gm = median(gl_ms), gp = median(gl_pss);
    std::printf(
        "not like for like (the bare window composited through software GL, which the program does not do here): "
        "start-up %s, ratio to the workbench %.2f; idle PSS %s, ratio %.2f\n",
        spread(gl_ms, 1, "ms").c_str(), rm / gm, spread(gl_pss, 1024, "MiB").c_str(), zp / gp);
  }
  // One timeline for both, on the same clock (milliseconds from each process's start, to the clock tick):
  // the steps only the program has are where its start is longer.
  std::printf("start-up steps, median ms from the process's start (min, max): ZOLTMIRVA | like-for-like bare window\n");
  for (const char* step : kSteps) {
    const auto found = steps.find(step);
    const auto bare_found = bare_steps.find(step);
    if (found == steps.end() && bare_found == bare_steps.end()) continue;
    std::printf("  %-34s %-34s %s\n", step, found == steps.end() ? "-" : spread(found->second, 1, "ms").c_str(),
                bare_found == bare_steps.end() ? "-" : spread(bare_found->second, 1, "ms").c_str());
  }
  if (own_project) std::filesystem::remove_all(folder);
  return 0;
}
