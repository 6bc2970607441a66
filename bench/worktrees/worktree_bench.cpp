// Measures a worktree snapshot and the worktree diff on a large repository against git's own
// `git stash create` and, for the diff, the same recipe done by hand with git on the same agent
// worktree: copy the worktree's index, `git add -A` into the copy, `git diff --cached <base>`. (A plain
// `git diff <base>` would skip the new files and the index update the diff has to do.)
//
//   worktree_bench [--files N] [--changes N] [--runs N] [--keep]
//
// Builds a repository with N files (50,000 by default), makes an agent worktree of it, changes some of
// its files (200 by default: modified, new and deleted), then times the four operations in rounds: each
// round runs every operation once, starting with a different one each time, so that a change of the
// machine's load during the measurement falls on both sides of a comparison alike. It prints, per
// operation, the median, fastest and slowest wall time and the median processor time (this program's
// threads and the git processes it started), and per comparison three ratios: of the wall medians, of
// the processor-time medians, and the median of the ratios taken within each round. The load average
// before and after is printed too: on a busy machine the wall times say more about the machine than
// about the code, and the processor times are the steadier figure.
#include "round_stats.h"
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/process.h"
#include "base/time.h"
#include "git/runner.h"
#include "git/worktree.h"
#include "store/db_open.h"

namespace {

using namespace zolt;

bool git_or_report(const std::string& folder, const std::vector<std::string>& args) {
  auto out = git::git_output(folder, args, {}, 600);
  if (!out) std::fprintf(stderr, "git %s failed: %s\n", args.front().c_str(), app_error_message(out.error()).c_str());
  return out.has_value();
}

std::string file_path(const std::string& root, int i) {
  return root + "/dir" + std::to_string(i / 500) + "/file" + std::to_string(i) + ".txt";
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Processor time so far of this program's threads and of the children it has reaped, in ms.
double cpu_ms() {
  double total = 0;
  for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    struct rusage usage{};
    ::getrusage(who, &usage);
    total += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
             static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
  }
  return total;
}


// One timed operation and what its runs took.
struct Operation {
  std::string name;
  std::function<bool()> run;
  std::vector<double> wall, cpu;
};

// Times one run; false when the operation failed.
bool time_once(Operation& op) {
  const double cpu_start = cpu_ms();
  const std::int64_t start = base::monotonic_ms();
  if (!op.run()) return false;
  op.wall.push_back(static_cast<double>(base::monotonic_ms() - start));
  op.cpu.push_back(cpu_ms() - cpu_start);
  return true;
}

void print_operation(const Operation& op) {
  std::printf("%-18s wall median %8.1f  min %8.1f  max %8.1f   cpu median %8.1f\n", op.name.c_str(), median(op.wall),
              *std::min_element(op.wall.begin(), op.wall.end()), *std::max_element(op.wall.begin(), op.wall.end()),
              median(op.cpu));
}

void print_ratio(const Operation& ours, const Operation& peer) {
  std::vector<double> paired;
  for (std::size_t i = 0; i < ours.wall.size() && i < peer.wall.size(); ++i) {
    if (peer.wall[i] > 0) paired.push_back(ours.wall[i] / peer.wall[i]);
  }
  std::printf("ratio %-12s / %-16s wall %.2f   cpu %.2f   per round %.2f\n", ours.name.c_str(), peer.name.c_str(),
              median(ours.wall) / median(peer.wall), median(ours.cpu) / median(peer.cpu), median(paired));
}

}  // namespace

int main(int argc, char** argv) {
  int files = 50'000, changes = 200, runs = 9;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--keep") keep = true;
    if (i + 1 >= argc) continue;
    if (arg == "--files")
      files = std::atoi(argv[++i]);
    else if (arg == "--changes")
      changes = std::atoi(argv[++i]);
    else if (arg == "--runs")
      runs = std::atoi(argv[++i]);
  }
  ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  ::setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
  // No automatic garbage collection in the background while the two sides are timed.
  ::setenv("GIT_CONFIG_COUNT", "1", 1);
  ::setenv("GIT_CONFIG_KEY_0", "gc.auto", 1);
  ::setenv("GIT_CONFIG_VALUE_0", "0", 1);
  std::string top = (std::filesystem::temp_directory_path() / "zolt-bench-XXXXXX").string();
  if (!::mkdtemp(top.data())) return 2;
  const std::string repo = top + "/repo";
  const std::string data = top + "/data";
  std::filesystem::create_directories(repo);
  std::printf("building a repository of %d files in %s\n", files, repo.c_str());
  for (int i = 0; i < files; ++i) {
    const std::string path = file_path(repo, i);
    if (i % 500 == 0) std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << "line one of file " << i << "\nline two\nline three\n";
  }
  if (!git_or_report(repo, {"init", "--quiet", "--initial-branch=main"}) ||
      !git_or_report(repo, {"-c", "user.name=b", "-c", "user.email=b@b", "add", "-A"}) ||
      !git_or_report(repo, {"-c", "user.name=b", "-c", "user.email=b@b", "commit", "--quiet", "-m", "base"}) ||
      !git_or_report(repo, {"gc", "--quiet"})) {
    return 2;
  }
  auto opened = store::db_open(data + "/zolt.db");
  if (!opened) return 2;
  store::Database db(std::move(*opened));
  git::WorktreeRequest request{repo, data, "bench agent"};
  auto made = git::worktree_add(db, request);
  if (!made) {
    std::fprintf(stderr, "worktree_add failed: %s\n", app_error_message(made.error()).c_str());
    return 2;
  }
  const std::string wt = made->path;
  for (int i = 0; i < changes; ++i) {
    const int n = (i * 997) % files;
    if (i % 4 == 3) {
      std::ofstream(wt + "/dir0/new" + std::to_string(i) + ".txt") << "new " << i << "\n";
    } else if (i % 10 == 9) {
      std::filesystem::remove(file_path(wt, n));
    } else {
      std::ofstream(file_path(wt, n), std::ios::app) << "changed\n";
    }
  }
  // Both sides start from a worktree index whose stat data is current, as after an agent's own
  // `git status` (which may write the index; the program's runs never do).
  {
    base::SpawnOptions refresh;
    refresh.argv = {"git", "update-index", "-q", "--refresh"};
    refresh.cwd = wt;
    refresh.stdout_mode = base::Stdio::Pipe;
    refresh.stderr_mode = base::Stdio::Pipe;
    (void)base::run_capture(refresh, 600'000);
  }

  auto peer = [&](std::vector<std::string> args) {
    base::SpawnOptions options;
    options.argv = {"git", "-c", "core.fsmonitor=false"};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.cwd = wt;
    options.stdout_mode = base::Stdio::Pipe;
    options.stderr_mode = base::Stdio::Pipe;
    auto run = base::run_capture(options, 600'000);
    return run && run->status.success();
  };
  const std::string own_index = [&] {
    auto out = git::git_output(wt, {"rev-parse", "--path-format=absolute", "--git-path", "index"});
    std::string path = out ? *out : std::string();
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    return path;
  }();
  if (own_index.empty()) return 2;
  const std::string copy = top + "/peer-index";
  auto peer_with_index = [&](std::vector<std::string> args) {
    base::SpawnOptions options;
    options.argv = {"git", "-c", "core.fsmonitor=false"};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.cwd = wt;
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) env.emplace_back(*entry);
    env.push_back("GIT_INDEX_FILE=" + copy);
    options.env = std::move(env);
    options.stdout_mode = base::Stdio::Pipe;
    options.stderr_mode = base::Stdio::Pipe;
    auto run = base::run_capture(options, 600'000);
    return run && run->status.success();
  };
  auto peer_diff_by_hand = [&] {
    std::error_code error;
    std::filesystem::copy_file(own_index, copy, std::filesystem::copy_options::overwrite_existing, error);
    const bool ok = !error && peer_with_index({"add", "-A", "--", "."}) &&
                    peer_with_index({"diff", "--cached", "--no-color", "-M", made->baseCommit});
    std::filesystem::remove(copy, error);
    return ok;
  };
  std::vector<Operation> ops = {
      {"snapshot", [&] { return git::worktree_snapshot(db, made->id).has_value(); }, {}, {}},
      {"git stash create", [&] { return peer({"-c", "user.name=b", "-c", "user.email=b@b", "stash", "create"}); }, {}, {}},
      {"worktree_diff", [&] { return git::worktree_diff_text(db, made->id).has_value(); }, {}, {}},
      {"git add+diff index", peer_diff_by_hand, {}, {}},
  };
  const std::string load_before = zolt::bench::load_average();
  for (auto& op : ops) {
    if (!op.run()) {  // warm-up
      std::fprintf(stderr, "%s failed\n", op.name.c_str());
      return 2;
    }
  }
  for (int round = 0; round < runs; ++round) {
    for (std::size_t k = 0; k < ops.size(); ++k) {
      Operation& op = ops[(k + static_cast<std::size_t>(round)) % ops.size()];
      if (!time_once(op)) {
        std::fprintf(stderr, "%s failed\n", op.name.c_str());
        return 2;
      }
    }
  }
  std::printf("files %d, changes %d, rounds %d, %ld processors, load average before %s, after %s\n", files, changes,
              runs, ::sysconf(_SC_NPROCESSORS_ONLN), load_before.c_str(), zolt::bench::load_average().c_str());
  for (const auto& op : ops) print_operation(op);
  print_ratio(ops[0], ops[1]);
  print_ratio(ops[2], ops[3]);
  if (!keep) std::filesystem::remove_all(top);
  return 0;
}
