/*
 * Exercises copying, moving and renaming of workspace entries on real files in a temporary
 * directory. A copy that meets a taken name picks a new one, while a move or rename is refused.
 * Links set the operations apart too: a copy takes the contents a link leads to and refuses links
 * that are broken or lead outside the roots, while a move within one file system and a rename act
 * on the link itself. Calls within a test build on what earlier ones left on disk, so their order
 * matters.
 */
#include "workspace/entry_copy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/atomic_file.h"
#include "support/temp_dir.h"
#include "workspace/file_names.h"

namespace zolt::workspace {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

std::string copied_text(const std::string& path) { return base::read_file(path).value(); }

// "copy" goes before the last extension only. A name whose single dot comes first, such as ".env",
// has no extension, and for a folder (second argument true) the dot in "photos.2024" is part of
// the name. The number is written from 2 on.
TEST(CopyClashName, Forms) {
  EXPECT_EQ(copy_clash_name("a.txt", false, 1), "a copy.txt");
  EXPECT_EQ(copy_clash_name("a.txt", false, 2), "a copy 2.txt");
  EXPECT_EQ(copy_clash_name("a.tar.gz", false, 1), "a.tar copy.gz");
  EXPECT_EQ(copy_clash_name(".env", false, 1), ".env copy");
  EXPECT_EQ(copy_clash_name("Makefile", false, 1), "Makefile copy");
  EXPECT_EQ(copy_clash_name("photos.2024", true, 1), "photos.2024 copy");
}

class Entries : public ::testing::Test {
 protected:
  void SetUp() override {
    // The temporary directory may itself be reached through a link; resolving it first lets the
    // expected paths match the ones returned. canonical needs an existing path, so "/ws" is
    // appended afterwards, before the first write creates it.
    root = fs::canonical(dir.path()).string() + "/ws";
    dir.write("ws/a.txt", "A");
    dir.write("ws/folder/inner.txt", "inner");
    dir.write("ws/other/.keep", "");
    // Lies beside ws, not under it, and so outside the only root.
    dir.write("outside/secret.txt", "secret");
    roots = {root};
  }
  TempDir dir;
  std::string root;
  std::vector<std::string> roots;
};

TEST_F(Entries, CopyNamesClashesInOrder) {
  // The source itself holds "a.txt" in this folder, so the first free name is "a copy.txt"; the
  // next two calls find the earlier copies and go on to 2 and 3. In "other" the plain name is free
  // and is kept.
  EXPECT_EQ(copy_into(roots, root + "/a.txt", root).value(), root + "/a copy.txt");
  EXPECT_EQ(copy_into(roots, root + "/a.txt", root).value(), root + "/a copy 2.txt");
  EXPECT_EQ(copy_into(roots, root + "/a.txt", root).value(), root + "/a copy 3.txt");
  EXPECT_EQ(copy_into(roots, root + "/a.txt", root + "/other").value(), root + "/other/a.txt");
  EXPECT_EQ(copied_text(root + "/a copy 3.txt"), "A");
  // A dangling link holds its name: the copy does not write through it.
  ASSERT_EQ(::symlink((dir.path() + "/outside/new.txt").c_str(), (root + "/folder/a.txt").c_str()), 0);
  EXPECT_EQ(copy_into(roots, root + "/a.txt", root + "/folder").value(), root + "/folder/a copy.txt");
  EXPECT_FALSE(fs::exists(dir.path() + "/outside/new.txt"));
}

TEST_F(Entries, CopyRefusesItselfAndBadLinksBeforeWriting) {
  EXPECT_EQ(app_error_message(copy_into(roots, root + "/folder", root + "/folder").error()),
            "invalid input: cannot copy a folder into itself");
  EXPECT_EQ(app_error_message(copy_into(roots, root + "/a.txt", root + "/a.txt").error()),
            "invalid input: destination is not a folder");
  ASSERT_EQ(::symlink((dir.path() + "/outside/secret.txt").c_str(), (root + "/folder/leak").c_str()), 0);
  auto refused = copy_into(roots, root + "/folder", root + "/other");
  ASSERT_FALSE(refused);
  EXPECT_EQ(app_error_message(refused.error()),
            "invalid input: refusing to copy " + root + "/folder/leak: it links to a file outside the workspace");
  // Not even an empty folder may be left behind: the whole tree has to be checked before the first
  // write.
  EXPECT_FALSE(fs::exists(root + "/other/folder"));
  ::unlink((root + "/folder/leak").c_str());
  // The outside link had to go first: with both links present, the one named in the refusal could
  // depend on the order in which the folder is read.
  ASSERT_EQ(::symlink("nowhere", (root + "/folder/broken").c_str()), 0);
  EXPECT_EQ(app_error_message(copy_into(roots, root + "/folder", root + "/other").error()),
            "invalid input: refusing to copy broken link: " + root + "/folder/broken");
  ::unlink((root + "/folder/broken").c_str());
  ASSERT_EQ(::symlink((root + "/a.txt").c_str(), (root + "/folder/alias").c_str()), 0);
  const std::string copied = copy_into(roots, root + "/folder", root + "/other").value();
  // A link to a file inside the root is allowed, but it arrives as a regular file with the
  // target's text.
  EXPECT_FALSE(fs::is_symlink(copied + "/alias"));
  EXPECT_EQ(copied_text(copied + "/alias"), "A");
}

TEST_F(Entries, CopyKeepsModeAndOutsideSourceIsRefused) {
  ::chmod((root + "/a.txt").c_str(), 0750);
  const std::string copied = copy_into(roots, root + "/a.txt", root + "/other").value();
  struct stat info {};
  ::stat(copied.c_str(), &info);
  // The mask drops the file type and keeps the permission bits. 0750 includes execute bits that a
  // newly written file does not normally get, so a match shows that the mode was carried over.
  EXPECT_EQ(info.st_mode & 07777, 0750u);
  EXPECT_EQ(copy_into(roots, dir.path() + "/outside/secret.txt", root).error().kind(), ErrorKind::OutsideWorkspace);
}

TEST_F(Entries, CopyTreeNeverReplacesAnExistingEntry) {
  dir.write("ws/other/taken.txt", "mine");
  // copy_tree takes the exact target path and, unlike copy_into, does not look for a free name: a
  // taken target is an error.
  auto got = copy_tree(root + "/a.txt", root + "/other/taken.txt");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), ErrorKind::AlreadyExists);
  EXPECT_EQ(copied_text(root + "/other/taken.txt"), "mine");
}

TEST_F(Entries, MoveRulesAndClashes) {
  // Moving an entry into the folder it is already in succeeds with its own path, rather than
  // clashing with itself. The pair holds the old path first and the new one second.
  auto same = move_into(roots, root + "/a.txt", root);
  ASSERT_TRUE(same);
  EXPECT_EQ(same->second, root + "/a.txt");
  dir.write("ws/other/a.txt", "taken");
  EXPECT_EQ(app_error_message(move_into(roots, root + "/a.txt", root + "/other").error()),
            "already exists: " + root + "/other/a.txt");
  EXPECT_EQ(copied_text(root + "/other/a.txt"), "taken");
  // "other" lies inside the root, so this move would also put a folder into itself; the message
  // shows that the root rule is the one reported.
  EXPECT_EQ(app_error_message(move_into(roots, root, root + "/other").error()),
            "invalid input: cannot move a workspace root");
  EXPECT_EQ(app_error_message(move_into(roots, root + "/folder", root + "/folder").error()),
            "invalid input: cannot move a folder into itself");
  auto moved = move_into(roots, root + "/folder", root + "/other");
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->first, root + "/folder");
  EXPECT_EQ(moved->second, root + "/other/folder");
  EXPECT_EQ(copied_text(root + "/other/folder/inner.txt"), "inner");
}

TEST_F(Entries, MoveActsOnTheLinkItself) {
  // The target is outside the roots, which makes copy_into refuse such a link. A move touches only
  // the link, so it is allowed and the target stays as it was.
  ASSERT_EQ(::symlink((dir.path() + "/outside/secret.txt").c_str(), (root + "/link").c_str()), 0);
  auto moved = move_into(roots, root + "/link", root + "/other");
  ASSERT_TRUE(moved) << app_error_message(moved.error());
  EXPECT_TRUE(fs::is_symlink(root + "/other/link"));
  EXPECT_EQ(copied_text(dir.path() + "/outside/secret.txt"), "secret");
}

TEST_F(Entries, RenameRules) {
  EXPECT_EQ(rename_entry(roots, root + "/a.txt", "A.txt").value(), root + "/A.txt");
  // The current name is no clash with itself, so renaming to it succeeds.
  EXPECT_EQ(rename_entry(roots, root + "/A.txt", "A.txt").value(), root + "/A.txt");
  dir.write("ws/b.txt", "B");
  EXPECT_EQ(app_error_message(rename_entry(roots, root + "/A.txt", "b.txt").error()), "already exists: " + root + "/b.txt");
  // A slash would turn the new name into a path to another folder.
  EXPECT_EQ(rename_entry(roots, root + "/A.txt", "x/y").error().kind(), ErrorKind::InvalidInput);
  EXPECT_EQ(app_error_message(rename_entry(roots, root, "z").error()), "invalid input: cannot rename a workspace root");
  ASSERT_EQ(::symlink("nowhere", (root + "/dangling").c_str()), 0);
  EXPECT_EQ(rename_entry(roots, root + "/dangling", "still-dangling").value(), root + "/still-dangling");
}

// Moving between file systems copies then removes; /dev/shm is a separate tmpfs on most machines.
TEST(MoveAcrossDevices, CopiesThenRemoves) {
  TempDir local;
  struct stat a {}, b {};
  // A plain rename works only within one file system, so with equal device numbers the copying
  // path would not be reached.
  if (::stat("/dev/shm", &b) != 0 || ::stat(local.path().c_str(), &a) != 0 || a.st_dev == b.st_dev) {
    GTEST_SKIP() << "/dev/shm is not another device here";
  }
  // mkdtemp replaces the X characters in place, so this must be a writable array, read only after
  // the call.
  char pattern[] = "/dev/shm/zolt-test-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string shm = pattern;
  const std::string here = fs::canonical(local.path()).string();
  local.write("tree/sub/f.txt", "moved");
  ASSERT_EQ(::symlink("f.txt", (local / "tree/sub/rel-link").c_str()), 0);
  ASSERT_EQ(::symlink((local / "tree/sub/f.txt").c_str(), (local / "lonely-link").c_str()), 0);
  // Both folders are roots, so the destination counts as inside the workspace.
  const std::vector<std::string> roots = {here, shm};

  auto moved = move_into(roots, here + "/tree", shm);
  ASSERT_TRUE(moved) << app_error_message(moved.error());
  EXPECT_EQ(moved->second, shm + "/tree");
  EXPECT_FALSE(fs::exists(here + "/tree"));
  EXPECT_EQ(copied_text(shm + "/tree/sub/f.txt"), "moved");
  EXPECT_EQ(copied_text(shm + "/tree/sub/rel-link"), "moved");
  // A rename cannot cross devices, and a copy would put the target's contents in the link's place,
  // so a link moved on its own is refused.
  EXPECT_EQ(app_error_message(move_into(roots, here + "/lonely-link", shm).error()),
            "invalid input: cannot move a link to another drive: " + here + "/lonely-link");
  fs::remove_all(shm);
}

}  // namespace
}  // namespace zolt::workspace
