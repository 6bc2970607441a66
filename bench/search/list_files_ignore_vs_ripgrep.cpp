// Times fs_list_files against `rg --files` on a generated tree of 100,000 files whose root
// .gitignore holds many lines that match nothing: the cost of the ignore rules per entry shows as
// the gap between the runs with 0 and with 1,000 lines.
//
//   list_files_ignore_vs_ripgrep [--rounds N] [--keep]
//
// The tree is made in a fresh folder under $TMPDIR (or /tmp) and removed afterwards unless --keep.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/process.h"
#include "round_stats.h"
#include "search/listings.h"

namespace {

using namespace zolt;
namespace fs = std::filesystem;

constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 100;

void write_file(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// 100 top folders of 10 folders of 100 files each, with a mix of extensions.
void make_tree(const fs::path& root) {
  const char* extensions[] = {".c", ".h", ".ts", ".md", ".json", ".rs", ".py", ".txt"};
  for (int folder = 0; folder < kFolders; ++folder) {
    const fs::path dir = root / fmt::format("mod{:03}", folder / 10) / fmt::format("part{}", folder % 10);
    fs::create_directories(dir);
    for (int file = 0; file < kFilesPerFolder; ++file) {
      write_file(dir / fmt::format("file_{}{}", file, extensions[file % 8]), "x\n");
    }
  }
}

// `count` ignore lines of the kinds real projects write, none of which matches the tree: names,
// extensions, anchored paths, folder-only rules, prefixes, wildcards in the middle, "**" and
// classes, with a few negations among them.
std::string ignore_text(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    switch (i % 10) {
      case 0: text += fmt::format("generated_{}\n", i); break;
      case 1: text += fmt::format("*.ext{}\n", i); break;
      case 2: text += fmt::format("/build{}\n", i); break;
      case 3: text += fmt::format("out{}/\n", i); break;
      case 4: text += fmt::format("tmp{}_*\n", i); break;
      case 5: text += fmt::format("src/**/gen{}.c\n", i); break;
      case 6: text += fmt::format("cache-[0-9]{}.bin\n", i); break;
      case 7: text += fmt::format("!keep{}.log\n", i); break;
      case 8: text += fmt::format("docs/*/draft{}.md\n", i); break;
      default: text += fmt::format("**/vendor{}/**\n", i); break;
    }
  }
  return text;
}

std::size_t rg_files(const std::string& root) {
  base::SpawnOptions options;
  options.argv = {"rg", "--files", "--hidden", "--no-require-git", "--no-ignore-global", "--no-config", "-g", "!.git", root};
  options.stdout_mode = base::Stdio::Pipe;
  auto run = base::run_capture(options, 600'000);
  if (!run) {
    fmt::print(stderr, "could not run rg\n");
    return 0;
  }
  return static_cast<std::size_t>(std::count(run->out.begin(), run->out.end(), '\n'));
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 7;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
    if (arg == "--keep") keep = true;
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zolt-bench-ignore-XXXXXX";
  if (!::mkdtemp(pattern.data())) {
    fmt::print(stderr, "could not make a folder under {}\n", pattern);
    return 1;
  }
  const std::string root = fs::canonical(pattern).string();
  fmt::print("tree: {} ({} files in {} folders)\n", root, kFolders * kFilesPerFolder, kFolders);
  make_tree(root);

  fmt::print("\n{:<16} {:>22} {:>22} {:>9} {:>9} {:>8}  {}\n", "gitignore lines", "ours ms min/med/max",
             "rg ms min/med/max", "ours #", "rg #", "ratio", "load (1/5/15 min)");
  for (const int lines : {0, 30, 300, 1000}) {
    write_file(fs::path(root) / ".gitignore", ignore_text(lines));
    std::size_t ours_count = 0, rg_count = 0;
    // One untimed run of each warms the page cache; then the two tools take turns.
    (void)search::list_workspace_files({root}, search::kFileListMaxLimit);
    (void)rg_files(root);
    std::vector<double> ours_ms, rg_ms;
    // Each round lets the other tool go first, so neither always runs on a cache the other warmed.
    for (int round = 0; round < rounds; ++round) {
      const auto ours_run = [&] {
        ours_ms.push_back(bench::time_ms([&] {
          auto listing = search::list_workspace_files({root}, search::kFileListMaxLimit);
          ours_count = listing ? listing->paths.size() : 0;
        }));
      };
      const auto rg_run = [&] { rg_ms.push_back(bench::time_ms([&] { rg_count = rg_files(root); })); };
      if (round % 2 == 0) {
        ours_run();
        rg_run();
      } else {
        rg_run();
        ours_run();
      }
    }
    const auto ours = bench::round_stats(ours_ms), theirs = bench::round_stats(rg_ms);
    // A ratio of runs that found different files compares different work, so it is not given.
    const std::string ratio = ours_count == rg_count ? fmt::format("{:.2f}x", ours.median / theirs.median) : "n/a";
    fmt::print("{:<16} {:>22} {:>22} {:>9} {:>9} {:>8}  {}{}\n", lines, bench::min_median_max(ours),
               bench::min_median_max(theirs), ours_count, rg_count, ratio, bench::load_average(),
               ours_count == rg_count ? "" : "  (file counts differ: no ratio)");
  }
  fmt::print("aim: ratio (ours / rg, medians) at most 1.00x with 1,000 lines\n");
  if (keep) {
    fmt::print("\nkept {}\n", root);
  } else {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  return 0;
}
