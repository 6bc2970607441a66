// Measures the status reader on a large repository against `git status --porcelain=v2 -z` run directly.
//
//   git_status_bench [--files N] [--changes N] [--runs N] [--keep]
//
// Builds a repository with N files (50,000 by default) in a temporary folder, changes some of them
// (2,000 by default: three in four modified, the rest new), then times the same number of runs of
// each side and prints the medians and their ratio. The peer is git itself, started the same way the
// program starts it, with its output read to the end; the ratio shows what the reader adds.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/process.h"
#include "base/time.h"
#include "git/git.h"

namespace {

using namespace zolt;

bool run_or_report(const std::string& folder, const std::vector<std::string>& args) {
  auto out = git::git_output(folder, args, {}, 600);
  if (!out) std::fprintf(stderr, "git %s failed: %s\n", args.front().c_str(), app_error_message(out.error()).c_str());
  return out.has_value();
}

void write_file(const std::string& path, const std::string& content) { std::ofstream(path) << content; }

std::string file_path(const std::string& root, int i) {
  return root + "/dir" + std::to_string(i / 500) + "/file" + std::to_string(i) + ".txt";
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int files = 50'000, changes = 2'000, runs = 9;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--keep") keep = true;
    if (i + 1 >= argc) continue;
    if (arg == "--files") files = std::atoi(argv[++i]);
    else if (arg == "--changes") changes = std::atoi(argv[++i]);
    else if (arg == "--runs") runs = std::atoi(argv[++i]);
  }
  ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  ::setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
  std::string root = (std::filesystem::temp_directory_path() / "zolt-bench-XXXXXX").string();
  if (!::mkdtemp(root.data())) return 2;
  root = std::filesystem::canonical(root).string();

  std::fprintf(stderr, "making %d files in %s\n", files, root.c_str());
  for (int i = 0; i < files; ++i) {
    if (i % 500 == 0) std::filesystem::create_directories(root + "/dir" + std::to_string(i / 500));
    write_file(file_path(root, i), "line of file " + std::to_string(i) + "\n");
  }
  if (!run_or_report(root, {"init", "--quiet"}) || !run_or_report(root, {"add", "-A"}) ||
      !run_or_report(root, {"-c", "gc.auto=0", "-c", "user.name=Bench", "-c", "user.email=bench@example.invalid", "commit", "--quiet",
                            "-m", "files"})) {
    return 2;
  }
  const int modified = changes * 3 / 4;
  for (int i = 0; i < modified; ++i) write_file(file_path(root, i * (files / modified)), "changed\n");
  for (int i = 0; i < changes - modified; ++i) write_file(root + "/new" + std::to_string(i) + ".txt", "new\n");
  // Refresh the index once so that both sides see the same, settled stat information.
  (void)git::run_git(root, {"update-index", "--refresh", "-q"});

  base::SpawnOptions peer_run;
  peer_run.argv = {"git", "status", "--porcelain=v2", "--branch", "-z", "--untracked-files=all"};
  peer_run.cwd = root;
  std::vector<double> peer_ms, reader_ms, parse_ms, runner_ms, lookup_ms;
  std::size_t entries = 0;
  for (int round = 0; round < runs + 1; ++round) {
    // The two sides take turns at going first, so neither always finds the other's warm caches.
    std::int64_t start = 0;
    Result<base::CapturedRun> captured = std::unexpected(AppError::internal("not run"));
    Result<git::GitStatus> status = std::unexpected(AppError::internal("not run"));
    double peer_time = 0, reader_time = 0;
    for (int side = 0; side < 2; ++side) {
      if ((side == 0) == (round % 2 == 0)) {
        start = base::monotonic_ms();
        captured = base::run_capture(peer_run, 600'000);
        peer_time = static_cast<double>(base::monotonic_ms() - start);
      } else {
        start = base::monotonic_ms();
        status = git::read_git_status(root);
        reader_time = static_cast<double>(base::monotonic_ms() - start);
      }
    }
    if (!captured || !status) {
      std::fprintf(stderr, "a run failed\n");
      return 2;
    }
    start = base::monotonic_ms();
    auto through_runner = git::git_output(root, {"status", "--porcelain=v2", "--branch", "-z", "--untracked-files=all"});
    const double runner_time = static_cast<double>(base::monotonic_ms() - start);
    start = base::monotonic_ms();
    auto top = git::git_toplevel(root);
    const double lookup_time = static_cast<double>(base::monotonic_ms() - start);
    if (!through_runner || !top) {
      std::fprintf(stderr, "a run failed\n");
      return 2;
    }
    start = base::monotonic_ms();
    git::GitStatus parsed;
    for (int i = 0; i < 10; ++i) {
      parsed = git::GitStatus{};
      git::parse_status_output(captured->out, root, parsed);
    }
    const double parse_time = static_cast<double>(base::monotonic_ms() - start) / 10.0;
    if (round == 0) continue;  // the first round warms the caches of both
    peer_ms.push_back(peer_time);
    reader_ms.push_back(reader_time);
    parse_ms.push_back(parse_time);
    runner_ms.push_back(runner_time);
    lookup_ms.push_back(lookup_time);
    entries = status->files.size();
  }
  const double peer = median(peer_ms), reader = median(reader_ms), parse = median(parse_ms);
  std::printf("repository: %d files, %zu status entries, %d runs each\n", files, entries, runs);
  std::printf("git status --porcelain=v2 -z (peer): %.1f ms\n", peer);
  std::printf("read_git_status (top-level look-up + status + parse): %.1f ms\n", reader);
  std::printf("parse of the status output alone: %.2f ms\n", parse);
  std::printf("the same status through the program's git runner: %.1f ms\n", median(runner_ms));
  std::printf("top-level look-up alone: %.2f ms\n", median(lookup_ms));
  std::printf("ratio read_git_status / peer: %.2f\n", reader / peer);
  std::printf("ratio (peer + parse) / peer: %.3f\n", (peer + parse) / peer);
  std::fflush(stdout);
  std::error_code ignored;
  if (!keep) std::filesystem::remove_all(root, ignored);
  return 0;
}
