#include "base/root_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

#include "support/temp_dir.h"

namespace zolt::base {
namespace {

using test::TempDir;
using OpenWay = std::function<int(int, std::string_view, int, mode_t, UniqueFd&)>;

struct Way {
  const char* name;
  OpenWay open;
};

const Way kWays[] = {{"openat2 or walk", open_beneath}, {"walk by names", open_beneath_by_names}};

std::string read_fd(int fd) {
  std::string out(64, '\0');
  const ssize_t n = ::pread(fd, out.data(), out.size(), 0);
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return out;
}

// A root holding in/file.txt, a folder link and a file link to the outside, a link inside the root,
// and a file outside it.
struct Layout {
  TempDir dir;
  std::string root = dir.path() + "/root";
  Layout() {
    dir.write("root/in/file.txt", "inside");
    dir.write("outside/file.txt", "outside");
    std::filesystem::create_symlink(dir.path() + "/outside", root + "/out");
    std::filesystem::create_symlink(dir.path() + "/outside/file.txt", root + "/in/out.txt");
    std::filesystem::create_symlink("file.txt", root + "/in/near.txt");
    std::filesystem::create_symlink("in", root + "/in-again");
  }
};

TEST(RootDir, OpensBelowTheRootAndRefusesEveryLinkAndDotDot) {
  Layout layout;
  const auto root = RootDir::open(layout.root);
  ASSERT_TRUE(root);
  struct Case {
    std::string relative;
    int flags;
    int err;
  };
  const Case cases[] = {
      {"in/file.txt", O_RDONLY, 0},
      {"", O_RDONLY | O_DIRECTORY, 0},
      {"in", O_PATH | O_DIRECTORY, 0},
      {"out/file.txt", O_RDONLY, ELOOP},      // a folder link on the way
      {"in/out.txt", O_RDONLY, ELOOP},        // a final link to the outside
      {"in/out.txt", O_PATH, ELOOP},          // also when only a handle is asked for
      {"in/near.txt", O_RDONLY, ELOOP},       // a final link that stays inside: still not followed
      {"in-again/file.txt", O_RDONLY, ELOOP}, // a relative folder link that stays inside
      {"../outside/file.txt", O_RDONLY, EXDEV},
      {"in/missing.txt", O_RDONLY, ENOENT},
      {"in/file.txt/x", O_RDONLY, ENOTDIR},
  };
  for (const auto& way : kWays) {
    for (const auto& c : cases) {
      UniqueFd fd;
      const int err = way.open(root->fd(), c.relative, c.flags, 0, fd);
      EXPECT_EQ(err, c.err) << way.name << " " << c.relative << ": " << ::strerror(err);
      if (c.relative == "in/file.txt" && err == 0) {
        EXPECT_EQ(read_fd(fd.get()), "inside");
      }
    }
  }
}

TEST(RootDir, CreatesBeneathAndNamesErrorsByFullPath) {
  Layout layout;
  const auto root = RootDir::open(layout.root);
  ASSERT_TRUE(root);
  int n = 0;
  for (const auto& way : kWays) {
    UniqueFd fd;
    ASSERT_EQ(way.open(root->fd(), "in/new-" + std::to_string(++n), O_WRONLY | O_CREAT | O_EXCL, 0600, fd), 0)
        << way.name;
    // Creating through a final link never writes at its target.
    UniqueFd through;
    EXPECT_NE(way.open(root->fd(), "in/out.txt", O_WRONLY | O_CREAT, 0600, through), 0) << way.name;
  }
  EXPECT_TRUE(std::filesystem::exists(layout.root + "/in/new-1"));
  EXPECT_TRUE(std::filesystem::exists(layout.root + "/in/new-2"));
  EXPECT_EQ(read_fd(UniqueFd(::open((layout.dir.path() + "/outside/file.txt").c_str(), O_RDONLY)).get()), "outside");

  const auto missing = root->open_beneath("in/missing.txt", O_RDONLY);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ErrorKind::NotFound);
  EXPECT_EQ(missing.error().text(), layout.root + "/in/missing.txt");

  const auto parent = root->parent_of("in/file.txt");
  ASSERT_TRUE(parent);
  EXPECT_EQ(parent->name, "file.txt");
  struct stat info {};
  EXPECT_EQ(::fstatat(parent->dir.get(), "file.txt", &info, AT_SYMLINK_NOFOLLOW), 0);
  EXPECT_FALSE(root->parent_of("out/file.txt"));
  EXPECT_FALSE(root->parent_of(""));
}

// A folder on the way swapped back and forth with a link to the outside while it is opened: the
// outside file is never opened, by either way of resolving.
TEST(RootDir, AFolderSwappedForALinkNeverLeadsOutside) {
  Layout layout;
  const auto root = RootDir::open(layout.root);
  ASSERT_TRUE(root);
  const std::string folder = layout.root + "/in";
  const std::string link = layout.root + "/out";
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    while (!stop.load()) ::renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
  });
  int opened = 0;
  int outside = 0;
  for (const auto& way : kWays) {
    for (int i = 0; i < 500; ++i) {
      UniqueFd fd;
      if (way.open(root->fd(), "in/file.txt", O_RDONLY, 0, fd) != 0) continue;
      ++opened;
      if (read_fd(fd.get()) != "inside") ++outside;
    }
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(outside, 0);
  EXPECT_GT(opened, 0);
}

}  // namespace
}  // namespace zolt::base
