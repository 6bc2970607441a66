// The walk with folders listed ahead on helper threads must visit exactly what the plain walk does,
// in the same order, and stop at the same place when the visitor quits.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "search/workspace_walker.h"
#include "support/temp_dir.h"

namespace zolt::search {
namespace {

// Compares the plain walk with the one that lists folders ahead on helper threads, entry by entry
// and in order. Both walks go through one helper that copies what the visitor receives into these
// records, and the default equality compares all four fields. The tree mixes wide, deep, ignored,
// linked and unreadable folders, so that listing ahead meets each of these cases.
struct Seen {
  std::string path;
  std::string name;
  std::size_t depth;
  EntryType type;
  bool operator==(const Seen&) const = default;
};

// GoogleTest finds this function by argument lookup and uses it to print a record when a
// comparison fails; it has to stay in the namespace of the type.
void PrintTo(const Seen& seen, std::ostream* out) {
  *out << seen.path << " (" << seen.depth << ", " << static_cast<int>(seen.type) << ")";
}

std::vector<Seen> walk(const WorkspaceWalker& walker, std::size_t threads, std::size_t quit_after) {
  std::vector<Seen> seen;
  const WalkVisitor visit = [&](const WalkEntry& entry) {
    seen.push_back({std::string(entry.path), std::string(entry.name), entry.depth, entry.type});
    // The size is at least 1 after the push, so a quit_after of 0 never stops the walk.
    return seen.size() == quit_after ? WalkState::Quit : WalkState::Continue;
  };
  if (threads == 0) {
    walker.run(visit);
  } else {
    walker.run_in_order(threads, visit);
  }
  return seen;
}

// Wide and deep folders, ignore files at several levels, an unreadable folder and links.
void make_tree(const test::TempDir& dir) {
  dir.write("root/.gitignore", "*.log\nbuild/\n");
  dir.write("root/.git/HEAD", "ref: refs/heads/main\n");
  for (int a = 0; a < 6; ++a) {
    for (int b = 0; b < 5; ++b) {
      // Every fourth file, f0, f4 and f8, ends in .log and is ignored, which leaves 9 of 12 in
      // each folder.
      for (int f = 0; f < 12; ++f) {
        dir.write("root/a" + std::to_string(a) + "/b" + std::to_string(b) + "/f" + std::to_string(f) +
                      (f % 4 ? ".txt" : ".log"),
                  "x");
      }
    }
  }
  for (int f = 0; f < 300; ++f) dir.write("root/wide/w" + std::to_string(f), "x");
  dir.write("root/deep/1/2/3/4/5/6/7/8/leaf", "x");
  // This rule sits one level above the file it hides, so rules read from a parent have to reach
  // folders listed ahead.
  dir.write("root/deep/1/.ignore", "skipped\n");
  dir.write("root/deep/1/2/skipped", "x");
  dir.write("root/build/out.o", "x");
  // The file is written before the folder loses its permissions. The tests that build this tree
  // give them back at their end so that the folder can be cleaned up.
  dir.write("root/closed/inside", "x");
  ::chmod((dir / "root/closed").c_str(), 0);
  std::filesystem::create_symlink(dir / "root/wide", dir / "root/link-dir");
}

TEST(WalkerOrderTest, ListingAheadVisitsWhatThePlainWalkDoesInItsOrder) {
  test::TempDir dir;
  make_tree(dir);
  auto walker = WorkspaceWalker::create(dir / "root", {}, {});
  ASSERT_TRUE(walker.has_value());
  const auto plain = walk(*walker, 0, 0);
  // The text files give 6 * 5 * 9 = 270 entries and the wide folder 300 more. The bound makes sure
  // that the quit points of 40 and 400 fall inside the walk.
  ASSERT_GT(plain.size(), 500u);
  for (const std::size_t threads : {2, 3, 8}) {
    // Quitting at once, inside a wide folder, deep down, and never.
    for (const std::size_t quit_after :
         {std::size_t{1}, std::size_t{40}, std::size_t{400}, plain.size() - 3, std::size_t{0}}) {
      const auto expected = walk(*walker, 0, quit_after);
      EXPECT_EQ(walk(*walker, threads, quit_after), expected) << threads << " threads, quit after " << quit_after;
    }
  }
  ::chmod((dir / "root/closed").c_str(), 0755);
}

TEST(WalkerOrderTest, DepthLimitAndFilterHoldWhenListingAhead) {
  test::TempDir dir;
  make_tree(dir);
  auto walker = WorkspaceWalker::create(dir / "root", {"*.txt"}, {"a3"});
  ASSERT_TRUE(walker.has_value());
  walker->set_max_depth(3);
  walker->set_entry_filter([](std::string_view name, std::size_t) { return name != "wide" && name != ".git"; });
  const auto plain = walk(*walker, 0, 0);
  // Guards against a filter so strict that two empty walks would agree.
  ASSERT_FALSE(plain.empty());
  EXPECT_EQ(walk(*walker, 4, 0), plain);
  ::chmod((dir / "root/closed").c_str(), 0755);
}

}  // namespace
}  // namespace zolt::search
