// Recent files of the user's folders, from a temporary home with user-dirs files and clutter.
#include "chat/recent_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <vector>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace zolt::chat {
namespace {

using test::ScopedEnv;
using test::TempDir;

// Sets a file's modification time to `seconds` after the epoch (negative: before it).
void set_mtime(const std::string& path, std::int64_t seconds, long nanos = 0) {
  // The first entry is the access time, the second the modification time. An ASSERT in a helper
  // returns from the helper alone, so the calling test goes on after a failure.
  timespec times[2] = {{seconds, nanos}, {seconds, nanos}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Puts the folder's label before the name, so one comparison covers which files came back, their
// order and the folder each was credited to.
std::vector<std::string> names(const std::vector<RecentFile>& files) {
  std::vector<std::string> out;
  for (const auto& file : files) out.push_back(file.folder + "/" + file.name);
  return out;
}

std::vector<std::string> labels(const std::vector<UserFolder>& folders) {
  std::vector<std::string> out;
  for (const auto& folder : folders) out.push_back(folder.label + "=" + folder.path);
  return out;
}

TEST(RecentFilesTest, LimitsAreClamped) {
  // A missing limit means 30; a given one is held between 1 and 200, so 0 becomes 1 and 1000
  // becomes 200.
  EXPECT_EQ(recent_files_limit(std::nullopt), 30u);
  EXPECT_EQ(recent_files_limit(0), 1u);
  EXPECT_EQ(recent_files_limit(7), 7u);
  EXPECT_EQ(recent_files_limit(1000), 200u);
}

TEST(RecentFilesTest, FoldersFromTheEnvironmentVariable) {
  // Entries are split at the bar and trimmed around label and path; a piece without an equals sign
  // is dropped and its neighbours are kept.
  EXPECT_EQ(labels(user_folders_from_env(" Inbox = /tmp/in |no equals here| Shots=/tmp/shots ")),
            (std::vector<std::string>{"Inbox=/tmp/in", "Shots=/tmp/shots"}));
  EXPECT_TRUE(user_folders_from_env("").empty());

  TempDir home;
  ScopedEnv env;
  // A variable that is set but empty means no folders at all. It does not bring back the standard
  // ones, though HOME has a Downloads folder with a file in it.
  env.set("HOME", home.path()).set("ZOLT_USER_FOLDERS", "");
  home.write("Downloads/a.txt", "a");
  EXPECT_TRUE(user_folders().empty());
  EXPECT_TRUE(recent_files_in(user_folders(), 30).empty());
}

TEST(RecentFilesTest, UserDirsMoveTheStandardFolders) {
  const std::string text =
      "# comment\n"
      "XDG_DOWNLOAD_DIR=\"$HOME/Incoming\"\n"
      "XDG_DOWNLOAD_DIR=\"$HOME/Second\"\n"
      "XDG_DESKTOP_DIR=\"$HOME/\"\n"
      "XDG_DOCUMENTS_DIR=\"relative/docs\"\n"
      "  XDG_PICTURES_DIR=\"/srv/pics\"  \n"
      "XDG_VIDEOS=\"/nowhere\"\n";
  // The home folder is an argument, so $HOME in the text becomes /home/me whatever the environment
  // says.
  const auto entries = read_user_dirs(text, "/home/me");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0], (std::pair<std::string, std::string>{"DOWNLOAD", "/home/me/Incoming"}));
  EXPECT_EQ(entries[2], (std::pair<std::string, std::string>{"PICTURES", "/srv/pics"}));

  TempDir home;
  TempDir config;
  // Dotfile managers keep the file elsewhere and link it in; the link is followed.
  const std::string kept = home.write("dotfiles/user-dirs.dirs", text);
  ASSERT_EQ(::symlink(kept.c_str(), (config / "user-dirs.dirs").c_str()), 0);
  ScopedEnv env;
  // ZOLT_USER_FOLDERS has to be unset, not emptied, before the standard folders and the user-dirs
  // file are used.
  env.unset("ZOLT_USER_FOLDERS").set("HOME", home.path()).set("XDG_CONFIG_HOME", config.path());
  // The first of the two DOWNLOAD lines wins. Desktop set to the bare home folder and Documents
  // set to a relative path go back to their usual places. Screenshots follows the moved Pictures
  // folder, while Videos stays put because its line lacks the _DIR ending.
  EXPECT_EQ(labels(user_folders()),
            (std::vector<std::string>{"Downloads=" + home.path() + "/Incoming", "Desktop=" + home.path() + "/Desktop",
                                      "Documents=" + home.path() + "/Documents", "Pictures=/srv/pics",
                                      "Videos=" + home.path() + "/Videos", "Screenshots=/srv/pics/Screenshots",
                                      "Screencasts=" + home.path() + "/Videos/Screencasts"}));

  // Without HOME the list is empty, even though the linked file still names the absolute
  // /srv/pics.
  env.unset("HOME");
  EXPECT_TRUE(user_folders().empty());
}

TEST(RecentFilesTest, ClutterLinksAndFoldersAreLeftOut) {
  TempDir home;
  // CRDOWNLOAD and TMP are in capitals because endings must match in either case.
  const std::vector<std::string> hidden = {".hidden",          "~$report.docx", "Thumbs.db", "desktop.ini",
                                           "movie.CRDOWNLOAD", "x.part",        "y.partial", "z.download",
                                           "LOG.TMP",          "site.url",      "app.lnk"};
  // These are newer than notes.txt (5000 against 1000), so one that slipped through would come
  // first in the list.
  for (const auto& name : hidden) set_mtime(home.write("Downloads/" + name, "x"), 5000);
  // 1000 seconds and 250,000,000 nanoseconds make 1000 * 1000 + 250 = 1,000,250 ms, the value
  // expected below.
  set_mtime(home.write("Downloads/notes.txt", "hello"), 1000, 250'000'000);
  // Only a folder's direct entries count, so this file must not turn up.
  home.write("Downloads/sub/inside.txt", "deep");
  const std::string elsewhere = home.write("elsewhere/target.txt", "t");
  ASSERT_EQ(::symlink(elsewhere.c_str(), (home / "Downloads/link.txt").c_str()), 0);
  // A pipe is neither a file nor a folder, and opening one to read can block until a writer comes.
  ASSERT_EQ(::mkfifo((home / "Downloads/pipe").c_str(), 0600), 0);

  ScopedEnv env;
  env.set("ZOLT_USER_FOLDERS", "Downloads=" + home.path() + "/Downloads");
  const auto files = recent_files_in(user_folders(), 30);
  ASSERT_EQ(names(files), (std::vector<std::string>{"Downloads/notes.txt"}));
  EXPECT_EQ(files[0].path, home.path() + "/Downloads/notes.txt");
  EXPECT_EQ(files[0].size, 5u);
  EXPECT_EQ(files[0].modified_ms, 1'000'250u);
  const Json json = recent_file_to_json(files[0]);
  EXPECT_EQ(json.dump(), Json({{"path", files[0].path},
                               {"name", "notes.txt"},
                               {"size", 5},
                               {"modifiedMs", 1000250},
                               {"folder", "Downloads"}})
                             .dump());
}

TEST(RecentFilesTest, NewestFirstWithTiesInFolderOrderAndDuplicatesOnce) {
  TempDir home;
  set_mtime(home.write("a/old.txt", ""), 100);
  set_mtime(home.write("a/new.txt", ""), 300);
  set_mtime(home.write("b/tie.txt", ""), 200);
  set_mtime(home.write("a/tie.txt", ""), 200);
  // One day before the epoch: it is reported as 0 ms and still sorts behind the file at 100.
  set_mtime(home.write("a/ancient.txt", ""), -86400);
  // B stands before A so that the tie at 200 shows folder order, not the alphabet. A and Again are
  // the same directory, whose files appear once under the first label; the missing folder is
  // passed over without an error.
  const std::vector<UserFolder> folders = {
      {"B", home / "b"}, {"A", home / "a"}, {"Again", home / "a"}, {"Missing", home / "none"}};
  const auto files = recent_files_in(folders, 30);
  EXPECT_EQ(names(files),
            (std::vector<std::string>{"A/new.txt", "B/tie.txt", "A/tie.txt", "A/old.txt", "A/ancient.txt"}));
  EXPECT_EQ(files.back().modified_ms, 0u);
  // The limit cuts the merged, sorted list, not each folder: 2 leaves the newest file of A and the
  // tied one of B.
  EXPECT_EQ(names(recent_files_in(folders, 2)), (std::vector<std::string>{"A/new.txt", "B/tie.txt"}));
}

}  // namespace
}  // namespace zolt::chat
