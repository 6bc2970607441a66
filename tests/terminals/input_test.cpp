// Typing into terminals: input never makes the caller wait on the pty, a full queue is refused with
// a clear error, and a large paste reaches a program that reads it whole and in order.

#include <fmt/format.h>

#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "support/temp_dir.h"
#include "terminal_fixture.h"

namespace zolt::terminals::test {
namespace {

using namespace std::chrono_literals;

// A program in raw mode that takes no input at all: the pty fills and stays full.
const std::vector<std::string> kNeverReads = {"-c", "stty raw -echo; echo ready; exec sleep 1000"};

// Runs `body` on a thread of its own and answers whether it finished within `deadline`. The thread is
// left to finish on its own when it does not, so a regression fails the test instead of hanging it.
bool finishes_within(std::function<void()> body, std::chrono::seconds deadline) {
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  std::thread([body = std::move(body), done] {
    body();
    done->set_value();
  }).detach();
  return finished.wait_for(deadline) == std::future_status::ready;
}

TEST_F(TerminalTest, InputToAProgramThatNeverReadsNeitherWaitsNorStopsKill) {
  EventLog log;
  const auto info = spawn_ok("/bin/sh", kNeverReads, &log);
  ASSERT_TRUE(log.wait_for_text("ready"));
  auto answers = std::make_shared<std::vector<Result<void>>>();
  const auto writes = [table = table, id = info.id, answers] {
    answers->push_back(terminal_write_bytes(*table, id, std::string(200'000, 'p')));
    for (int i = 0; i < 300; ++i) answers->push_back(terminal_write_bytes(*table, id, "k"));
  };
  ASSERT_TRUE(finishes_within(writes, 20s)) << "a write waited on the pty";
  for (const auto& answer : *answers) EXPECT_TRUE(answer.has_value()) << app_error_message(answer.error());
  EXPECT_TRUE(info_of(info.id).running);

  AuditLog audit;
  ASSERT_TRUE(terminal_kill(table, info.id, audit.sink()));
  // Input still queued for the program being ended is dropped at once, not typed later.
  const auto late = terminal_write_bytes(*table, info.id, "x");
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(app_error_message(late.error()), fmt::format("terminal: terminal {} is not running", info.id));
  EXPECT_TRUE(wait_ended(info.id));
  EXPECT_EQ(audit.rows().front()[0], "terminal.kill");
}

TEST_F(TerminalTest, AFullInputQueueIsRefusedWithAClearErrorAndRemoveStillWorks) {
  table->input_queue_bytes = 1000;
  EventLog log;
  const auto info = spawn_ok("/bin/sh", kNeverReads, &log);
  ASSERT_TRUE(log.wait_for_text("ready"));
  // The pty itself takes some KiB before it stops; after that the queue fills and says so.
  auto refusal = std::make_shared<std::optional<AppError>>();
  const auto fill = [table = table, id = info.id, refusal] {
    for (int i = 0; i < 100'000 && !*refusal; ++i) {
      if (auto answer = terminal_write_bytes(*table, id, std::string(400, 'f')); !answer) *refusal = answer.error();
    }
  };
  ASSERT_TRUE(finishes_within(fill, 20s));
  const std::optional<AppError> refused = *refusal;
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->kind(), ErrorKind::Terminal);
  EXPECT_EQ(app_error_message(*refused), "terminal: the terminal is not reading its input");
  // One call is queued whole or not at all: more than the bound never fits, less still might not.
  EXPECT_FALSE(terminal_write_bytes(*table, info.id, std::string(1001, 'g')).has_value());

  ASSERT_TRUE(terminal_remove(table, info.id, nullptr));
  EXPECT_FALSE(terminal_get(*table, info.id).has_value());
}

TEST_F(TerminalTest, ALargePasteInManyCallsReachesAReadingProgramWholeAndInOrder) {
  zolt::test::TempDir dir;
  const std::string received = dir.path() + "/received";
  constexpr std::size_t kTotal = 3 << 20;  // a few MiB, more than any pty buffer
  const std::string script =
      fmt::format("stty raw -echo; echo ready; head -c {} > '{}'; echo got-it-all", kTotal, received);
  EventLog log;
  const auto info = spawn_ok("/bin/sh", {"-c", script}, &log);
  ASSERT_TRUE(log.wait_for_text("ready"));
  std::string sent;
  sent.reserve(kTotal);
  for (std::size_t i = 0; sent.size() < kTotal; ++i) {
    // Pieces of changing sizes (one of 1 MiB among them) with a running pattern, so that a lost,
    // repeated or reordered piece shows in the file.
    std::string piece = i == 3 ? std::string(1 << 20, '\0') : std::string(1 + (i * 7919) % 70'000, '\0');
    for (std::size_t k = 0; k < piece.size(); ++k) piece[k] = static_cast<char>('a' + (sent.size() + k + i) % 26);
    piece.resize(std::min(piece.size(), kTotal - sent.size()));
    ASSERT_TRUE(terminal_write_bytes(*table, info.id, piece));
    sent += piece;
  }
  ASSERT_TRUE(log.wait_for_text("got-it-all", 60s));
  std::ifstream file(received, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  ASSERT_EQ(content.str().size(), sent.size());
  EXPECT_TRUE(content.str() == sent) << "the paste arrived changed";
}

}  // namespace
}  // namespace zolt::terminals::test
