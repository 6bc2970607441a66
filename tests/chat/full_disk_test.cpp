// The chat file store on a disk that fills up: each write runs in a child process whose files may not
// grow past 24,576 bytes (the size a full disk left behind), so a write fails part-way as it would.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "chat/file_intake.h"
#include "chat/file_store.h"
#include "chat/office_fixture.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace zolt::chat {
namespace {

using test::TempDir;

constexpr rlim_t kRoomLeft = 24'576;

// Runs `work` in a child whose files stop growing at kRoomLeft bytes, and answers what it wrote back.
std::string on_a_full_disk(const std::function<std::string()>& work) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG instead of killing
    const rlimit limit{kRoomLeft, kRoomLeft};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const std::string said = work();
    (void)!::write(pipe_fds[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string said;
  char buffer[512];
  ssize_t got = 0;
  while ((got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) said.append(buffer, static_cast<std::size_t>(got));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return said;
}

std::size_t entries_in(const std::string& folder) {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    (void)entry;
    ++count;
  }
  return count;
}

std::string error_or(const auto& result, const std::string& success) {
  return result ? success : app_error_message(result.error());
}

TEST(ChatFullDiskTest, AFailedWriteLeavesNothingAndSaysSo) {
  const std::string text(120'000, 't');
  const struct {
    std::string what;
    std::function<std::string(const std::string& store, const std::string& dir)> write;
  } cases[] = {
      {"pasted text",
       [&](const std::string& store, const std::string&) {
         return error_or(save_chat_text(store, "pasted.txt", text), "saved");
       }},
      {"a dropped file",
       [&](const std::string& store, const std::string&) {
         return error_or(put_chat_file(store, "drop.bin", text), "put");
       }},
      {"a dropped office file whose long text cannot be kept",
       [&](const std::string& store, const std::string& dir) {
         const std::string document = test::file_text(dir + "/report.docx");
         return error_or(put_chat_file(store, "report.docx", document), "put");
       }},
      {"the long text of an office file",
       [&](const std::string& store, const std::string& dir) {
         // The document itself is small: only its taken text, kept beside the store, is too long.
         return error_or(describe_chat_file(dir + "/report.docx", "report.docx", false, store), "described");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string store = dir / "store";
    std::filesystem::create_directories(store);
    test::write_zip(dir / "report.docx", test::docx_parts(test::para(std::string(150'000, 'w'))));
    ASSERT_LT(std::filesystem::file_size(dir / "report.docx"), kRoomLeft);

    const std::string said = on_a_full_disk([&] { return c.write(store, dir.path()); });
    EXPECT_TRUE(said.starts_with("i/o error: ")) << said;
    EXPECT_NE(said.find("could not be stored and nothing of it was kept: "), std::string::npos) << said;
    EXPECT_EQ(entries_in(store), 0u) << said;
  }
}

}  // namespace
}  // namespace zolt::chat
