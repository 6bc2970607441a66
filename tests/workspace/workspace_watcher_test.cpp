/*
 * Runs the real watcher on temporary folders and checks the batches it sends. A Recorder stores
 * each payload under a lock, and the tests make changes on disk and then wait, either for a batch
 * that matches or for a quiet spell. Because reports arrive with a delay, the absence of one can
 * be shown only by waiting a while. Roots are made canonical first, so that reported paths can be
 * compared as strings.
 */
#include "workspace/workspace_watcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <thread>
#include <mutex>
#include <set>

#include <fmt/format.h>

#include "support/temp_dir.h"

namespace zolt::workspace {
namespace {

using test::TempDir;
using namespace std::chrono_literals;

class Recorder {
 public:
  // The returned function holds a pointer to this Recorder, so the Recorder must outlive the
  // watcher; the tests declare it first for that reason.
  FsChangedEmitter emitter() {
    return [this](const Json& payload) {
      std::lock_guard guard(m_lock);
      m_batches.push_back(payload);
      m_changed.notify_all();
    };
  }
  // Waits until a batch satisfies `pred` or the time is up.
  bool wait_for(const std::function<bool(const Json&)>& pred, std::chrono::milliseconds limit = 5s) {
    std::unique_lock guard(m_lock);
    // Searches all batches since the start, so a report that came before the call counts too.
    // `pred` runs with the lock held and must not call back into the Recorder. On timeout the
    // answer is the result of one last search.
    return m_changed.wait_for(guard, limit, [&] {
      for (const auto& batch : m_batches) {
        if (pred(batch)) return true;
      }
      return false;
    });
  }
  // Waits until no batch arrived for `quiet`.
  std::vector<Json> settle(std::chrono::milliseconds quiet = 600ms) {
    std::unique_lock guard(m_lock);
    // Each new batch restarts the quiet time, so a steady stream would keep this waiting without
    // end. The answer holds every batch so far, not just the new ones.
    std::size_t seen = m_batches.size();
    while (m_changed.wait_for(guard, quiet, [&] { return m_batches.size() != seen; })) seen = m_batches.size();
    return m_batches;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<Json> m_batches;
};

// Needs the exact path; a parent folder listed in its place does not count.
bool lists(const Json& batch, const std::string& path) {
  for (const auto& p : batch["paths"]) {
    if (p.get<std::string>() == path) return true;
  }
  return false;
}

TEST(WorkspaceWatcher, ReportsSavesNotTempFilesAndNotReads) {
  TempDir dir;
  const std::string root = std::filesystem::canonical(dir.path()).string();
  // Written before the watcher starts, so its creation is not among the reports.
  const std::string file = dir.write("notes.md", "old");
  Recorder recorder;
  auto watcher = start_workspace_watcher({root}, recorder.emitter());
  ASSERT_TRUE(watcher) << app_error_message(watcher.error());

  // Only reading a file: nothing to report.
  { std::ifstream(file).get(); }
  // Gives a wrongly sent batch time to arrive before the short check for silence.
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(recorder.settle(100ms).empty());

  // Acts out a save by hand: the content goes to a temporary name, which is then renamed over the
  // file. Only the final name may be reported.
  const std::string temp = root + "/.notes.md.0123abcd.zolt-tmp";
  dir.write(".notes.md.0123abcd.zolt-tmp", "new");
  ASSERT_EQ(::rename(temp.c_str(), file.c_str()), 0);
  ASSERT_TRUE(recorder.wait_for([&](const Json& b) { return lists(b, root + "/notes.md"); }));
  for (const auto& batch : recorder.settle()) {
    for (const auto& p : batch["paths"]) EXPECT_FALSE(p.get<std::string>().ends_with(".zolt-tmp"));
  }
}

TEST(WorkspaceWatcher, NewFoldersAreWatchedWithWhatIsAlreadyInThem) {
  TempDir dir;
  const std::string root = std::filesystem::canonical(dir.path()).string();
  Recorder recorder;
  auto watcher = start_workspace_watcher({root}, recorder.emitter()).value();
  // The folders and the file may exist before the watcher has got round to watching c, so deep.txt
  // has to be found by looking through the new folders.
  std::filesystem::create_directories(root + "/a/b/c");
  dir.write("a/b/c/deep.txt", "x");
  ASSERT_TRUE(recorder.wait_for([&](const Json& b) { return lists(b, root + "/a/b/c/deep.txt"); }));
  recorder.settle(300ms);
  // By now c exists and things are quiet, so this file shows that the new folder is itself
  // watched.
  dir.write("a/b/c/later.txt", "y");
  EXPECT_TRUE(recorder.wait_for([&](const Json& b) { return lists(b, root + "/a/b/c/later.txt"); }));
  // The root, a, b and c make four.
  EXPECT_GE(watcher->watched_folders(), 4u);
}

TEST(WorkspaceWatcher, GitHeadSetsGitChanged) {
  TempDir dir;
  const std::string root = std::filesystem::canonical(dir.path()).string();
  dir.write(".git/HEAD", "ref: refs/heads/main\n");
  Recorder recorder;
  auto watcher = start_workspace_watcher({root}, recorder.emitter()).value();
  // The lock file alone would not raise the flag; the write to HEAD does.
  dir.write(".git/index.lock", "");
  dir.write(".git/HEAD", "ref: refs/heads/other\n");
  EXPECT_TRUE(recorder.wait_for([](const Json& b) { return b["gitChanged"].get<bool>(); }));
}

TEST(WorkspaceWatcher, MissingRootFailsWithItsName) {
  auto got = start_workspace_watcher({"/definitely/not/here"}, [](const Json&) {});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), ErrorKind::Internal);
  // Only the beginning is fixed, as the rest of the text depends on the system.
  EXPECT_EQ(got.error().text().rfind("could not watch /definitely/not/here: ", 0), 0u);
}

// Ten thousand files at once: the changes arrive in capped batches, the flood is flagged as overflow
// (so the interface rescans), and every file is either listed or covered by that flag. A change after
// the storm is still reported: the watcher survived it.
TEST(WorkspaceWatcher, EventStorm) {
  TempDir dir;
  const std::string root = std::filesystem::canonical(dir.path()).string();
  std::filesystem::create_directories(root + "/storm");
  Recorder recorder;
  auto watcher = start_workspace_watcher({root}, recorder.emitter()).value();
  // Twenty times the 500 paths that one batch may list.
  constexpr int kFiles = 10'000;
  for (int i = 0; i < kFiles; ++i) {
    const std::string path = fmt::format("{}/storm/f{}", root, i);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  // On a loaded machine the first report can come later than the quiet time settle waits for, so
  // wait for it first.
  ASSERT_TRUE(recorder.wait_for([](const Json&) { return true; }, 10s)) << "the storm was not reported";
  const auto batches = recorder.settle();
  ASSERT_GE(batches.size(), 1u);
  bool overflow = false;
  // A set, because the same file can show up in more than one batch.
  std::set<std::string> listed;
  for (const auto& batch : batches) {
    EXPECT_LE(batch["paths"].size(), 500u);
    overflow = overflow || batch["overflow"].get<bool>();
    for (const auto& p : batch["paths"]) listed.insert(p.get<std::string>());
  }
  EXPECT_TRUE(overflow);
  // The check above does not end the test, so if the flag is missing this goes on to tell whether
  // files were lost as well.
  if (!overflow) {
    EXPECT_GE(listed.size(), static_cast<std::size_t>(kFiles));
  }

  dir.write("storm/after.txt", "z");
  EXPECT_TRUE(recorder.wait_for([&](const Json& b) { return lists(b, root + "/storm/after.txt"); }));
}

TEST(WorkspaceWatcher, DroppingStopsReports) {
  TempDir dir;
  const std::string root = std::filesystem::canonical(dir.path()).string();
  Recorder recorder;
  auto watcher = start_workspace_watcher({root}, recorder.emitter()).value();
  watcher.reset();
  // Written only after reset has returned, so any batch about it would come from a watcher that is
  // still running.
  dir.write("after-stop.txt", "x");
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(recorder.settle(100ms).empty());
}

}  // namespace
}  // namespace zolt::workspace
