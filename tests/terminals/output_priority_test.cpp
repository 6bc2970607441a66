// The priority of a terminal's output threads follows its output: the program's own while it is
// interactive, the background one while it floods, the program's again once the flood is over.
#include <gtest/gtest.h>
#include <sched.h>

#include "base/thread.h"
#include "terminals/terminal_fixture.h"

namespace zolt::terminals::test {
namespace {

using namespace std::chrono_literals;

// Keeps only the end of a terminal's output: a flood would otherwise fill the test's memory.
class OutputTail {
 public:
  TerminalEventSink sink() {
    return [self = m_self](const TerminalEvent& event) {
      if (event.kind != TerminalEvent::Kind::Data) return;
      std::lock_guard lock(self->mutex);
      self->tail += event.data;
      if (self->tail.size() > 65536) self->tail.erase(0, self->tail.size() - 65536);
      self->changed.notify_all();
    };
  }
  bool wait_for_text(const std::string& needle) {
    std::unique_lock lock(m_self->mutex);
    return m_self->changed.wait_for(lock, 20s, [&] { return m_self->tail.find(needle) != std::string::npos; });
  }
  std::string tail() const {
    std::lock_guard lock(m_self->mutex);
    return m_self->tail;
  }

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::string tail;
  };
  std::shared_ptr<Shared> m_self = std::make_shared<Shared>();
};

// Waits until the terminal's one reader and one forwarder both run at `nice`, in the normal class (the
// idle class starves them on a busy machine).
bool wait_output_threads_at(int nice) {
  const int policy = SCHED_OTHER;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (nice_of_threads("zolt-term-read-") == std::vector<int>{nice} &&
        nice_of_threads("zolt-term-fwd-") == std::vector<int>{nice} &&
        policy_of_threads("zolt-term-read-") == std::vector<int>{policy} &&
        policy_of_threads("zolt-term-fwd-") == std::vector<int>{policy}) {
      return true;
    }
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

void type(TerminalTable& table, std::uint32_t id, std::string_view text) {
  ASSERT_TRUE(terminal_write_bytes(table, id, text).has_value());
}

TEST_F(TerminalTest, OutputThreadsGoToTheBackgroundWhileTheirTerminalFloodsAndComeBackAfter) {
  const int program = base::current_thread_nice();
  ASSERT_LT(program, base::kBackgroundNice);
  OutputTail output;
  TerminalSpawnRequest request;
  request.program = "/bin/sh";
  request.args = {"-c", "echo up; read a; yes & p=$!; read b; kill $p; wait $p; echo calm; read c; echo again-$c"};
  request.cwd = "/tmp";
  request.cols = 80;
  request.rows = 24;
  const auto info = spawn_terminal(table, [this] { return ++next_id; }, std::move(request), output.sink(), std::nullopt);
  ASSERT_TRUE(info.has_value());

  // Interactive: an echo is not made to wait behind other programs' work.
  ASSERT_TRUE(output.wait_for_text("up"));
  EXPECT_TRUE(wait_output_threads_at(program));

  type(*table, info->id, "a\n");
  EXPECT_TRUE(wait_output_threads_at(base::kBackgroundNice)) << "the flood's threads kept the program's priority";

  type(*table, info->id, "b\n");
  ASSERT_TRUE(output.wait_for_text("calm"));
  // The flood is over: the reading and forwarding go on in threads at the program's priority, one of
  // each, and nothing typed or printed after the hand-over is lost.
  EXPECT_TRUE(wait_output_threads_at(program)) << "the threads stayed in the background after the flood";
  type(*table, info->id, "done\n");
  ASSERT_TRUE(output.wait_for_text("again-done"));
  const std::string tail = output.tail();
  EXPECT_LT(tail.rfind("calm"), tail.rfind("again-done"));
  ASSERT_TRUE(wait_ended(info->id));
  EXPECT_EQ(info_of(info->id).exit_code, 0u);
}

TEST_F(TerminalTest, AQuietTerminalsOutputThreadsKeepTheProgramsPriority) {
  EventLog log;
  const auto info = spawn_ok("/bin/sh", {"-c", "printf 'x%.0s' $(seq 1 2000); echo; echo end; sleep 30"}, &log);
  ASSERT_TRUE(log.wait_for_text("end"));
  // A few kilobytes at once are no flood.
  EXPECT_EQ(nice_of_threads("zolt-term-read-"), std::vector<int>{base::current_thread_nice()});
  EXPECT_EQ(nice_of_threads("zolt-term-fwd-"), std::vector<int>{base::current_thread_nice()});
  EXPECT_EQ(policy_of_threads("zolt-term-read-"), std::vector<int>{SCHED_OTHER});
  EXPECT_EQ(policy_of_threads("zolt-term-fwd-"), std::vector<int>{SCHED_OTHER});
  (void)info;
}

}  // namespace
}  // namespace zolt::terminals::test
