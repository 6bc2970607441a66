#include "agent_streams/agent_input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "stream_fixture.h"

namespace zolt::agent_streams {
namespace {

struct PipeEnds {
  PipeEnds() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    read.reset(fds[0]);
    write.reset(fds[1]);
  }
  base::UniqueFd read;
  base::UniqueFd write;
};

std::string read_all(int fd) {
  std::string out;
  char buffer[65536];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(got));
  return out;
}

TEST(AgentInput, LinesArriveWholeAndInOrderThenTheReaderSeesTheEnd) {
  PipeEnds ends;
  // Room for everything: this test is about order, not about a full queue.
  auto input = std::make_shared<AgentInput>(std::move(ends.write), 32u << 20);
  std::thread writer([input] { input->run(); });
  std::string got;
  std::thread reader([&] { got = read_all(ends.read.get()); });
  std::string expected;
  for (int i = 0; i < 200; ++i) {
    // Lines bigger than the pipe's buffer must still go out whole.
    const std::string line = std::string(static_cast<std::size_t>(i) * 997 % 100000, 'a' + i % 26) + "\n";
    EXPECT_EQ(input->push(line), AgentInput::Push::Queued);
    expected += line;
  }
  EXPECT_TRUE(test::eventually([&] { return input->pending() == 0; }));
  input->close();
  writer.join();
  reader.join();  // ends only once the queue has let go of the pipe: the agent sees the end of its input
  EXPECT_EQ(got, expected);
  EXPECT_EQ(input->push("late\n"), AgentInput::Push::Closed);
}

TEST(AgentInput, AReaderThatNeverReadsFillsTheQueueAndIsRefusedAtOnce) {
  PipeEnds ends;
  auto input = std::make_shared<AgentInput>(std::move(ends.write), 1u << 20);
  std::thread writer([input] { input->run(); });
  const std::string line(100000, 'x');
  AgentInput::Push last = AgentInput::Push::Queued;
  int pushed = 0;
  while (last == AgentInput::Push::Queued && pushed < 100) {
    last = input->push(line);
    ++pushed;
  }
  EXPECT_EQ(last, AgentInput::Push::Full);
  EXPECT_LT(pushed, 100);
  input->close();
  writer.join();
}

TEST(AgentInput, AClosedReadEndIsAFailureNotASignal) {
  PipeEnds ends;
  auto input = std::make_shared<AgentInput>(std::move(ends.write), 1u << 20);
  std::thread writer([input] { input->run(); });
  ends.read.reset();
  ASSERT_EQ(input->push("hello\n"), AgentInput::Push::Queued);
  writer.join();  // the writer stops on the broken pipe; the test process is still here
  EXPECT_EQ(input->failure(), EPIPE);
  EXPECT_EQ(input->push("again\n"), AgentInput::Push::Failed);
}

}  // namespace
}  // namespace zolt::agent_streams
