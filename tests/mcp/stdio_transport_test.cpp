// The standard-streams transport against real child processes: the fake server and small shell
// programs that write exactly the bytes a case needs.
#include "tools/mcp/stdio_transport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/atomic_file.h"
#include "mcp/mcp_fixture.h"
#include "support/process_watch.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace zolt::tools {
namespace {

using test::EventRecorder;

// Starts real child processes through the stdio transport and checks what reaches the recorder:
// messages, log lines and the closing event with its reason. start fills in the request and spawns
// it; start_shell runs a script that emits chosen bytes, and start_fake runs the fake MCP server
// under node. Events come from the transport's threads, so a test first waits on the recorder and
// then compares copies of what it kept. Tests about stopping also watch process ids, because a
// closing event alone does not prove that the processes are gone.
std::unique_ptr<StdioTransport> start(EventRecorder& recorder, std::string program, std::vector<std::string> args,
                                      std::vector<std::pair<std::string, std::string>> env = {},
                                      std::vector<EnvChange> fixes = {}) {
  StdioSpawnRequest request;
  request.program = std::move(program);
  request.args = std::move(args);
  request.cwd = "/";
  request.env = std::move(env);
  request.fixes = std::move(fixes);
  request.callback = recorder.callback();
  auto transport = spawn_stdio_server(std::move(request));
  EXPECT_TRUE(transport) << (transport ? "" : app_error_message(transport.error()));
  // A failed spawn has been reported with its error text by now; the null result is why callers
  // assert on the pointer before using it.
  return transport ? std::move(*transport) : nullptr;
}

// A shell program as the server: `script` runs under /bin/sh -c.
std::unique_ptr<StdioTransport> start_shell(EventRecorder& recorder, const std::string& script,
                                            std::vector<std::pair<std::string, std::string>> env = {},
                                            std::vector<EnvChange> fixes = {}) {
  return start(recorder, "/bin/sh", {"-c", script}, std::move(env), std::move(fixes));
}

std::unique_ptr<StdioTransport> start_fake(EventRecorder& recorder, std::vector<std::string> args = {}) {
  // The script goes first because node takes options before it as its own; what follows the
  // script, such as --ignore-eof, reaches the fake server.
  args.insert(args.begin(), test::fixture_path("fake-stdio-server.mjs"));
  auto node = resolve_stdio_command("node");
  EXPECT_TRUE(node);
  return start(recorder, *node, std::move(args));
}

TEST(ResolveStdioCommand, RefusesWhatCannotBeStarted) {
  test::TempDir dir;
  struct Case {
    std::string command;
    ErrorKind kind;
    std::string message;
  };
  // Spaces around a command are trimmed, so a blank one counts as missing and the second message
  // shows the path without them. A command with a slash is checked as a path, where a folder is
  // refused just like a missing file; a bare name is looked up on PATH.
  const std::vector<Case> cases = {
      {"   ", ErrorKind::InvalidInput, "invalid input: the server needs a command"},
      {" ./no-such-server ", ErrorKind::NotFound, "not found: ./no-such-server does not exist"},
      {dir.path(), ErrorKind::NotFound, "not found: " + dir.path() + " does not exist"},
      {"zolt-no-such-program-here", ErrorKind::NotFound, "not found: zolt-no-such-program-here was not found on PATH"},
  };
  for (const auto& c : cases) {
    auto resolved = resolve_stdio_command(c.command);
    ASSERT_FALSE(resolved) << c.command;
    EXPECT_EQ(resolved.error().kind(), c.kind) << c.command;
    EXPECT_EQ(app_error_message(resolved.error()), c.message);
  }
}

TEST(ResolveStdioCommand, MakesARelativePathAbsoluteAgainstTheGivenFolder) {
  test::TempDir dir;
  dir.write("bin/server", "#!/bin/sh\n");
  // The slash makes this a path and not a name to look up on PATH, so it is joined to the folder
  // passed as the second argument.
  auto resolved = resolve_stdio_command("bin/server", dir.path());
  ASSERT_TRUE(resolved);
  EXPECT_EQ(*resolved, dir.path() + "/bin/server");
  // The same text checked against another folder names no file there.
  EXPECT_FALSE(resolve_stdio_command("bin/server", "/"));
}

TEST(ResolveStdioCommand, SkipsFilesOnPathThatCannotBeRun) {
  test::TempDir dir;
  const std::string plain = dir.write("first/zolt-fake-tool", "#!/bin/sh\n");
  const std::string runnable = dir.write("second/zolt-fake-tool", "#!/bin/sh\n");
  ::chmod(plain.c_str(), 0644);
  ::chmod(runnable.c_str(), 0755);
  test::ScopedEnv env;
  // Gives "<dir>/first:<dir>/second", as / binds tighter than +. The file without execute
  // permission comes first, so a search that only asked whether the file exists would return the
  // wrong one.
  env.set("PATH", dir / "first" + ":" + dir / "second");
  auto resolved = resolve_stdio_command("zolt-fake-tool");
  ASSERT_TRUE(resolved);
  EXPECT_EQ(*resolved, runnable);
}

TEST(StdioTransport, CarriesMessagesBothWaysOnThreadsNamedAfterTheProcess) {
  EventRecorder recorder;
  auto transport = start_fake(recorder);
  ASSERT_TRUE(transport);
  ASSERT_TRUE(transport->send(test::rpc_request(1, "ping")));
  ASSERT_TRUE(transport->send(test::rpc_request(2, "tools/list")));
  // This counts events of any kind while the check below counts messages, so a stray log line
  // makes the test fail.
  ASSERT_TRUE(recorder.wait_until([](const auto& events) { return events.size() >= 2; }));
  const auto messages = recorder.messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0]["id"], 1);
  EXPECT_EQ(messages[0]["result"], Json::object());
  EXPECT_EQ(messages[1]["id"], 2);
  const auto pid = transport->pid();
  ASSERT_TRUE(pid);
  // The first event is an answer read from standard output; its thread carries the child's process
  // id in its name.
  EXPECT_EQ(recorder.thread_names()[0], "zolt-mcp-out-" + std::to_string(*pid));
}

TEST(StdioTransport, ReadsEachOutputLineByItsShape) {
  EventRecorder recorder;
  // The last message has no final line feed and must still arrive.
  auto transport = start_shell(recorder,
                               "printf '   \\n[]\\n[{\"a\":1},{\"b\":2},3]\\nplain text\\n\"a string\"\\n42\\n"
                               "{\"x\":1} {\"y\":2}\\n\\377{\"bad\":\"\\377\"}\\n{\"last\":true}'");
  ASSERT_TRUE(transport);
  // Closing is expected only after standard output has been read to its end, so no further wait is
  // needed for the last messages.
  ASSERT_TRUE(recorder.wait_for_closed());
  const auto messages = recorder.messages();
  // The line of spaces and the empty array yield nothing, the mixed array yields its two objects
  // and drops the 3, and the unfinished last line yields the third message.
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0], Json({{"a", 1}}));
  EXPECT_EQ(messages[1], Json({{"b", 2}}));
  EXPECT_EQ(messages[2], Json({{"last", true}}));
  // Whole lines that are not an object or array are logged, including the one with two objects
  // side by side. Each \377 byte is not valid UTF-8 and turns into U+FFFD, the three bytes EF BF
  // BD.
  const std::vector<std::string> expected_logs = {
      "[stdout, not a message] plain text", "[stdout, not a message] \"a string\"", "[stdout, not a message] 42",
      "[stdout, not a message] {\"x\":1} {\"y\":2}", "[stdout, not a message] \xEF\xBF\xBD{\"bad\":\"\xEF\xBF\xBD\"}"};
  EXPECT_EQ(recorder.logs(), expected_logs);
  EXPECT_EQ(recorder.closed_reason(), "the server process exited with code 0");
}

TEST(StdioTransport, ReadsALineOfExactly32MiBAndStopsAtOneByteMore) {
  // Writing, reading and parsing 32 MiB takes a while on a busy machine in a debug build.
  const auto limit = std::chrono::seconds(180);
  // {"p":"xxx...x"} padded to the exact size; the server then waits, so only the reader can end it.
  const std::string make_line =
      "line() { printf '{\"p\":\"'; head -c $(($1 - 8)) /dev/zero | tr '\\0' x; printf '\"}\\n'; }; ";
  {
    EventRecorder recorder;
    // The text around the filler takes eight bytes, six before and two after, so 33,554,424
    // letters make a line of exactly 32 MiB. The line feed is not counted.
    auto transport = start_shell(recorder, make_line + "line 33554432; exit 0");
    ASSERT_TRUE(transport);
    ASSERT_TRUE(recorder.wait_for_closed(limit));
    ASSERT_EQ(recorder.messages().size(), 1u);
    // messages() returns a copy, so the reference is valid only within this expression; the size
    // has to be taken here.
    EXPECT_EQ(recorder.messages()[0]["p"].get_ref<const std::string&>().size(), 33554432u - 8);
  }
  {
    EventRecorder recorder;
    // The server would sleep for 600 seconds, well past the 180 allowed, so a closing event in
    // time can only come from the size check.
    auto transport = start_shell(recorder, make_line + "line 33554433; sleep 600");
    ASSERT_TRUE(transport);
    const auto pid = static_cast<pid_t>(*transport->pid());
    // Reported at once, not when the server happens to exit, and the server is killed.
    ASSERT_TRUE(recorder.wait_for_closed(limit));
    EXPECT_EQ(recorder.closed_reason(), "protocol error: message too large");
    EXPECT_TRUE(recorder.messages().empty());
    EXPECT_TRUE(test::ends_within(pid, std::chrono::seconds(10)));
  }
}

TEST(StdioTransport, LogsStandardErrorLineByLineAndReadsPastBadBytes) {
  EventRecorder recorder;
  auto transport = start_shell(recorder,
                               "printf 'with crlf\\r\\n\\n' >&2; head -c 3000 /dev/zero | tr '\\0' e >&2; "
                               "printf '\\n\\377\\376 broken\\nafter\\n' >&2; printf 'no newline' >&2; sleep 0.3");
  ASSERT_TRUE(transport);
  ASSERT_TRUE(recorder.wait_for_closed());
  // Six log lines and the closing event make seven. Standard error is read apart from standard
  // output, so the test does not take the closing event as proof that the last log line is in.
  ASSERT_TRUE(recorder.wait_until([](const auto& events) { return events.size() >= 7; }));
  const auto logs = recorder.logs();
  ASSERT_EQ(logs.size(), 6u);
  EXPECT_EQ(logs[0], "with crlf");
  // An empty line on standard error is kept as a log line, whereas a blank line on standard output
  // is dropped.
  EXPECT_EQ(logs[1], "");
  // Of the 3,000 letters the first 2,000 are kept, followed by an ellipsis.
  EXPECT_EQ(logs[2], std::string(2000, 'e') + "\u2026");
  EXPECT_EQ(logs[3], "\xEF\xBF\xBD\xEF\xBF\xBD broken");
  EXPECT_EQ(logs[4], "after");
  EXPECT_EQ(logs[5], "no newline");
}

TEST(StdioTransport, ReportsHowTheServerEnded) {
  struct Case {
    std::string script;
    std::string reason;
  };
  // $$ is the shell's own process id, so the second script dies by a signal. There is no exit code
  // then, and the reason names none.
  const std::vector<Case> cases = {
      {"exit 3", "the server process exited with code 3"},
      {"kill -9 $$", "the server process ended"},
  };
  for (const auto& c : cases) {
    EventRecorder recorder;
    auto transport = start_shell(recorder, c.script);
    ASSERT_TRUE(transport);
    ASSERT_TRUE(recorder.wait_for_closed());
    EXPECT_EQ(recorder.closed_reason(), c.reason) << c.script;
  }
}

TEST(StdioTransport, ReportsAServerThatExitedByItselfAsNoLongerTakingInput) {
  EventRecorder recorder;
  auto transport = start_fake(recorder, {"--exit-at-start=0"});
  ASSERT_TRUE(transport);
  ASSERT_TRUE(recorder.wait_for_closed());
  // The first lines may still be queued; once the writer has met the closed pipe, sending fails.
  std::optional<AppError> refused;
  const auto deadline = std::chrono::steady_clock::now() + test::kEventWait;
  // Tries every 20 ms until a send is refused, keeping that first error, and gives up after
  // kEventWait so that a transport which goes on accepting fails the test instead of hanging it.
  while (!refused && std::chrono::steady_clock::now() < deadline) {
    auto sent = transport->send(test::rpc_request(1, "ping"));
    if (!sent) refused = sent.error();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->kind(), ErrorKind::Conflict);
  // The wording differs from the "The server is stopped." that follows a close(): here the server
  // went away by itself.
  EXPECT_EQ(refused->text(), "The server's input is closed.");
}

TEST(StdioTransport, CloseEndsAServerThatIgnoresItsInputTogetherWithItsChildren) {
  EventRecorder recorder;
  auto transport = start_fake(recorder, {"--ignore-eof"});
  ASSERT_TRUE(transport);
  ASSERT_TRUE(
      transport->send(test::rpc_request(1, "tools/call", {{"name", "spawn_child"}, {"arguments", Json::object()}})));
  ASSERT_TRUE(recorder.wait_until([](const auto& events) { return !events.empty(); }));
  // The spawn_child tool answers with the process id of the child it started, as text.
  const auto grandchild =
      static_cast<pid_t>(std::stoi(recorder.messages().at(0)["result"]["content"][0]["text"].get<std::string>()));
  // Both ids are taken before the close, so the two processes can be watched after it.
  const auto server = static_cast<pid_t>(*transport->pid());

  transport->close();
  transport->close();  // a second close changes nothing
  // Refused directly after the close, without waiting for the closing event.
  auto refused = transport->send(test::rpc_request(2, "ping"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "The server is stopped.");
  ASSERT_TRUE(recorder.wait_for_closed());
  EXPECT_EQ(recorder.closed_reason(), "stopped");
  // Two calls of close() must still give a single closing event.
  EXPECT_EQ(recorder.closed_count(), 1);
  EXPECT_TRUE(test::ends_within(server, std::chrono::seconds(10)));
  EXPECT_TRUE(test::ends_within(grandchild, std::chrono::seconds(10)));
}

// What a server started in a group of its own (coreutils `timeout`) ends with the stop, whether the
// server ends by itself once its input closes (and so orphans it) or has to be killed.
TEST(StdioTransport, CloseEndsDescendantsThatMadeAGroupOfTheirOwn) {
  struct Case {
    const char* name;
    const char* server;
  };
  // The first server is replaced by cat, which ends when its input closes and leaves the timeout
  // job without a parent. The second does not read its input, and an ignored TERM stays ignored
  // across exec, so ending it takes a stronger signal.
  const Case cases[] = {
      {"ends at the end of its input", "exec cat > /dev/null"},
      {"ignores its input", "trap '' TERM; exec sleep 1000"},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    const std::string file = dir / "escaped";
    EventRecorder recorder;
    // The inner shell writes its process id and then becomes the sleep, so the file names the
    // sleeping process itself. Its limits of 500 and 1,237 seconds lie far beyond the waits below,
    // so it cannot pass by ending on its own.
    auto transport = start_shell(
        recorder, "timeout 500 sh -c 'echo $$ > " + file + "; exec sleep 1237' & " + std::string(c.server));
    ASSERT_TRUE(transport) << c.name;
    const pid_t escaped = test::pid_from_file(file);
    // Zero would make getpgid below answer for this test process instead.
    ASSERT_GT(escaped, 1) << c.name;
    // Checks the setup: if the process shared the server's group, ending that group would be
    // enough and the test would show nothing about escaped descendants.
    ASSERT_NE(::getpgid(escaped), static_cast<pid_t>(*transport->pid())) << c.name;
    transport->close();
    ASSERT_TRUE(recorder.wait_for_closed()) << c.name;
    EXPECT_TRUE(test::ends_within(escaped, std::chrono::seconds(10))) << c.name;
  }
}

// Resident memory of this process, in bytes.
std::size_t resident_bytes() {
  const auto statm = base::read_file("/proc/self/statm");
  if (!statm) return 0;
  // The second field counts resident pages, and stoull stops at the space after it. For "5000 1200
  // 300" it reads 1200, which with pages of 4,096 bytes gives 4,915,200.
  const std::size_t space = statm->find(' ');
  return static_cast<std::size_t>(std::stoull(statm->substr(space + 1))) * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// A server that prints without end what is not a message: on standard output it is ended as a
// protocol error; on standard error its lines past a budget are counted, not kept, and read slowly.
TEST(StdioTransport, AServerThatFloodsIsBounded) {
  {
    EventRecorder recorder;
    auto transport = start_shell(recorder, "exec yes 'this is not json at all'");
    ASSERT_TRUE(transport);
    ASSERT_TRUE(recorder.wait_for_closed());
    EXPECT_EQ(recorder.closed_reason(), "protocol error: the server floods its output with lines that are not messages");
    // Allows the lines logged before the flood is recognised, but fails if logging went on for as
    // long as the server printed.
    EXPECT_LE(recorder.logs().size(), 2100u);
    EXPECT_TRUE(test::ends_within(static_cast<pid_t>(*transport->pid()), std::chrono::seconds(10)));
  }
  EventRecorder recorder;
  // The flood runs in the background on standard error while cat returns the transport's input on
  // standard output, so a request sent to it comes back as a message.
  auto transport = start_shell(recorder, "yes 'debug line that is not json' >&2 & exec cat");
  ASSERT_TRUE(transport);
  const std::size_t before = resident_bytes();
  // Starting from the first reading keeps the peak from falling below it, so the unsigned
  // subtraction further down cannot wrap.
  std::size_t most = before;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
  while (std::chrono::steady_clock::now() < until) {
    most = std::max(most, resident_bytes());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Still a working server: a line on its output arrives as a message.
  ASSERT_TRUE(transport->send(test::rpc_request(1, "ping")));
  // Looks through the events for a message, since the log lines of the flood make their number say
  // nothing.
  ASSERT_TRUE(recorder.wait_until([](const auto& events) {
    for (const auto& event : events) {
      if (std::holds_alternative<TransportMessage>(event)) return true;
    }
    return false;
  }));
  const auto logs = recorder.logs();
  // At most 4,000 lines may be kept, although the flood runs for at least four seconds.
  EXPECT_LE(logs.size(), 2000u + 200u * 10u);
  EXPECT_NE(std::find(logs.begin(), logs.end(), "[zolt] standard error floods: its lines are not kept"), logs.end());
  // The growth allowed is 20 MiB, or 20,971,520 bytes, measured at its highest sample and not at
  // the end.
  EXPECT_LT(most - before, std::size_t{20} << 20);
  transport->close();
  ASSERT_TRUE(recorder.wait_for_closed());
}

TEST(StdioTransport, ReportsStoppedAfterCloseWhateverTheExitStatus) {
  EventRecorder recorder;
  // The server leaves with code 7 once its input closes; the reason must still be "stopped",
  // because the end was asked for.
  auto transport = start_fake(recorder, {"--exit-on-eof=7"});
  ASSERT_TRUE(transport);
  transport->close();
  ASSERT_TRUE(recorder.wait_for_closed());
  EXPECT_EQ(recorder.closed_reason(), "stopped");
}

TEST(StdioTransport, GivesTheServerItsVariablesButNotTheProgramsOwn) {
  test::ScopedEnv env;
  // Set in this process before the spawn, so that the child would inherit both variables if
  // nothing filtered them.
  env.set("ZOLT_TEST_SECRET", "program secret");
  env.set("ZOLT_MCP_TEST_KEEP", "inherited");
  EventRecorder recorder;
  // ${X-unset} prints "unset" only when the variable is absent, so an empty value would look
  // different. ${HOME:+home} prints nothing when HOME is absent or empty; the fix without a value
  // removes it, which leaves the last field blank.
  auto transport = start_shell(
      recorder, "echo \"[${ZOLT_TEST_SECRET-unset}|$SERVER_KEY|${ZOLT_MCP_TEST_KEEP-unset}|${HOME:+home}]\"",
      {{"SERVER_KEY", "configured"}, {"ZOLT_MCP_TEST_KEEP", "set again"}}, {{"HOME", std::nullopt}});
  ASSERT_TRUE(transport);
  ASSERT_TRUE(recorder.wait_for_closed());
  // A configured variable may use any name; the inherited ZOLT_ ones are gone, the fixes come last.
  EXPECT_EQ(recorder.logs(), std::vector<std::string>{"[stdout, not a message] [unset|configured|set again|]"});
}

TEST(StdioTransport, StartFailureNamesTheProgram) {
  EventRecorder recorder;
  test::TempDir dir;
  const std::string file = dir.write("not-a-program", "just text\n");
  ::chmod(file.c_str(), 0644);
  // Built by hand because start() would record the failed spawn as a test failure.
  StdioSpawnRequest request;
  request.program = file;
  request.cwd = "/";
  request.callback = recorder.callback();
  auto transport = spawn_stdio_server(std::move(request));
  ASSERT_FALSE(transport);
  EXPECT_EQ(transport.error().kind(), ErrorKind::Internal);
  // Only the beginning is compared; the cause that follows the program's name is left open.
  EXPECT_TRUE(transport.error().text().starts_with("could not start " + file + ": ")) << transport.error().text();
}

}  // namespace
}  // namespace zolt::tools
