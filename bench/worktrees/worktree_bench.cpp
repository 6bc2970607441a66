// Measures a worktree snapshot and the worktree diff on a large repository against git's own
// `git stash create` and `git diff <base>` on the same agent worktree.
//
//   worktree_bench [--files N] [--changes N] [--runs N] [--keep]
//
// Builds a repository with N files (50,000 by default), makes an agent worktree of it, changes some of
// its files (200 by default: modified, new and deleted), then times the same number of runs of each side
// and prints the medians and their ratios. The peers do the same work in one git process each; the
// ratio shows what the temporary index (seeded from the worktree's own index) costs on top.
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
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
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

template <typename Fn>
double time_runs(int runs, Fn&& fn) {
  std::vector<double> times;
  fn();  // warm-up
  for (int i = 0; i < runs; ++i) {
    const std::int64_t start = base::monotonic_ms();
    if (!fn()) return -1;
    times.push_back(static_cast<double>(base::monotonic_ms() - start));
  }
  return median(times);
}

}  // namespace

int main(int argc, char** argv) {
  int files = 50'000, changes = 200, runs = 7;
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
  // Both sides start from a worktree index whose stat data is current.
  git_or_report(wt, {"status", "--porcelain"});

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
  const double snapshot_ms = time_runs(runs, [&] { return git::worktree_snapshot(db, made->id).has_value(); });
  const double stash_ms =
      time_runs(runs, [&] { return peer({"-c", "user.name=b", "-c", "user.email=b@b", "stash", "create"}); });
  const double diff_ms = time_runs(runs, [&] { return git::worktree_diff_text(db, made->id).has_value(); });
  const double git_diff_ms = time_runs(runs, [&] { return peer({"diff", "--no-color", "-M", made->baseCommit}); });

  std::printf("files %d, changes %d, runs %d (median ms)\n", files, changes, runs);
  std::printf("snapshot          %8.1f   git stash create    %8.1f   ratio %.2f\n", snapshot_ms, stash_ms,
              snapshot_ms / stash_ms);
  std::printf("worktree_diff     %8.1f   git diff <base>     %8.1f   ratio %.2f\n", diff_ms, git_diff_ms,
              diff_ms / git_diff_ms);
  if (!keep) std::filesystem::remove_all(top);
  return 0;
}
