// Times the workspace search against ripgrep (rg) and the file listing against `rg --files` and fd
// on the same large tree, in interleaved rounds, and prints min/median/max with the load average.
// A ratio is printed only where both sides counted the same matches or files: otherwise they did
// different work, and the line says so instead.
//
//   search_vs_ripgrep [--only NAME] [ROOT...]      (default: /usr/include /usr/share/doc)
//
// --only runs just the queries whose name holds NAME (and skips the listing), for profiling one.
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/process.h"
#include "round_stats.h"
#include "search/listings.h"
#include "search/workspace_search.h"

namespace {

using namespace zolt;
using bench::time_ms;

constexpr int kRuns = 5;

// "1.23x" when the two sides counted the same, else no ratio at all.
std::string ratio_text(double ours, double theirs, std::size_t ours_count, std::size_t their_count) {
  if (ours_count != their_count) return "n/a";
  return fmt::format("{:.2f}x", ours / theirs);
}

std::size_t count_lines(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

// Runs a peer tool and answers its output's line count (one line per match or per file).
std::size_t run_peer(const std::vector<std::string>& argv) {
  base::SpawnOptions options;
  options.argv = argv;
  options.stdout_mode = base::Stdio::Pipe;
  auto run = base::run_capture(options, 600'000);
  if (!run) {
    fmt::print(stderr, "could not run {}\n", argv[0]);
    return 0;
  }
  return count_lines(run->out);
}

struct Query {
  std::string name;
  search::SearchQuery query;
  std::vector<std::string> rg_flags;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> roots;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--only" && i + 1 < argc) {
      only = argv[++i];
      continue;
    }
    roots.emplace_back(argv[i]);
  }
  if (roots.empty()) roots = {"/usr/include", "/usr/share/doc"};
  const std::vector<std::string> walk_flags = {"--hidden", "--no-require-git", "--no-ignore-global", "--no-config",
                                               "-g", "!.git", "--max-filesize", "4M"};

  const std::vector<Query> queries = {
      {"literal", {.pattern = "PTHREAD_MUTEX", .case_sensitive = true, .max_results = 100'000}, {"-s", "-F"}},
      {"case-insensitive literal", {.pattern = "copyright notice", .max_results = 100'000}, {"-i", "-F"}},
      {"regex with literal suffix", {.pattern = "[a-z_]+_init\\(", .is_regex = true, .case_sensitive = true, .max_results = 100'000}, {"-s"}},
      {"whole word", {.pattern = "size_t", .case_sensitive = true, .whole_word = true, .max_results = 100'000}, {"-s", "-w", "-F"}},
      {"unicode class", {.pattern = "\\p{Greek}+", .is_regex = true, .case_sensitive = true, .max_results = 100'000}, {"-s"}},
  };

  fmt::print("tree: {}\nload at start (1/5/15 min): {}\n\n{:<28} {:>22} {:>22} {:>9} {:>9} {:>7}\n", fmt::join(roots, " "),
             bench::load_average(), "query", "ours ms min/med/max", "rg ms min/med/max", "ours #", "rg #", "ratio");
  for (const auto& q : queries) {
    if (!only.empty() && q.name.find(only) == std::string::npos) continue;
    std::vector<std::string> rg = {"rg", "--vimgrep"};
    rg.insert(rg.end(), walk_flags.begin(), walk_flags.end());
    rg.insert(rg.end(), q.rg_flags.begin(), q.rg_flags.end());
    rg.push_back("-e");
    rg.push_back(q.query.pattern);
    rg.insert(rg.end(), roots.begin(), roots.end());

    std::uint64_t ours_count = 0;
    std::size_t rg_count = 0;
    // One untimed run of each warms the page cache.
    (void)search::search_files_parallel(roots, q.query);
    run_peer(rg);
    std::vector<double> ours_ms, rg_ms;
    for (int run = 0; run < kRuns; ++run) {
      ours_ms.push_back(time_ms([&] {
        auto results = search::search_files_parallel(roots, q.query);
        ours_count = results ? results->total_matches : 0;
        if (results) (void)results->to_json();
      }));
      rg_ms.push_back(time_ms([&] { rg_count = run_peer(rg); }));
    }
    const auto ours = bench::round_stats(ours_ms), theirs = bench::round_stats(rg_ms);
    fmt::print("{:<28} {:>22} {:>22} {:>9} {:>9} {:>7}{}\n", q.name, bench::min_median_max(ours),
               bench::min_median_max(theirs), ours_count, rg_count, ratio_text(ours.median, theirs.median, ours_count, rg_count),
               ours_count == rg_count ? "" : "  (match counts differ: no ratio)");
  }

  if (!only.empty()) return 0;
  std::vector<std::string> rg_files = {"rg", "--files"};
  rg_files.insert(rg_files.end(), walk_flags.begin(), walk_flags.end() - 2);
  rg_files.insert(rg_files.end(), roots.begin(), roots.end());
  std::vector<std::string> fd = {"fdfind", "--type", "f", "--hidden", "--no-ignore-vcs", "--exclude", ".git", "."};
  fd.insert(fd.end(), roots.begin(), roots.end());
  std::size_t ours_files = 0, rg_count = 0, fd_count = 0;
  std::vector<double> ours_ms, rg_ms, fd_ms;
  for (int run = 0; run < kRuns; ++run) {
    ours_ms.push_back(time_ms([&] {
      auto listing = search::list_workspace_files(roots, search::kFileListMaxLimit);
      ours_files = listing ? listing->paths.size() : 0;
    }));
    rg_ms.push_back(time_ms([&] { rg_count = run_peer(rg_files); }));
    fd_ms.push_back(time_ms([&] { fd_count = run_peer(fd); }));
  }
  const auto ours = bench::round_stats(ours_ms), rg = bench::round_stats(rg_ms), fd_stats = bench::round_stats(fd_ms);
  fmt::print("\n{:<28} {:>22} {:>22} {:>22}\n", "fs_list_files", "ours", "rg --files", "fd");
  fmt::print("{:<28} {:>22} {:>22} {:>22}\n", "ms min/med/max", bench::min_median_max(ours), bench::min_median_max(rg),
             bench::min_median_max(fd_stats));
  fmt::print("{:<28} {:>22} {:>22} {:>22}\n", "files", ours_files, rg_count, fd_count);
  fmt::print("{:<28} {:>22} {:>22} {:>22}\n", "ratio (ours / peer)", "",
             ratio_text(ours.median, rg.median, ours_files, rg_count), ratio_text(ours.median, fd_stats.median, ours_files, fd_count));
  if (ours_files != rg_count || ours_files != fd_count) {
    fmt::print("file counts differ: no ratio where they do (the tools chose different files)\n");
  }
  fmt::print("load at end (1/5/15 min): {}\n", bench::load_average());
  return 0;
}
