// Language server sessions with real child processes: the fake server speaks framed JSON-RPC, writes
// broken frames, long error lines, or stops reading.
#include "lsp/lsp_session.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "base/json.h"
#include "core/child_environment.h"
#include "lsp/lsp_lookup.h"
#include "lsp/lsp_spawn.h"
#include "lsp/lsp_threads.h"
#include "lsp_fixture.h"
#include "support/file_text.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace zolt::lsp {
namespace {

using namespace std::chrono_literals;
using Kind = LspEvent::Kind;
using test::RecordingLspSink;

// The tests start the fake server as a real child process, send it messages through the registry
// and check what comes back as events or what the server wrote to a file. The FAKE_LSP variables
// choose its behaviour and have to be set before the start, because the environment is handed over
// when the child is spawned. Bytes that the server should print travel in such a variable as
// hexadecimal text. Events arrive from other threads, so a test waits for one before it checks,
// and reads the record file after the exit event.
std::string hex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // The bytes are taken as unsigned because a plain char holding 0xff can be negative, and
  // shifting it would index before the table. Here 0xff gives 15 and 15, so "ff".
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The bytes a server reads for these messages.
std::string frames(std::initializer_list<std::string_view> messages) {
  std::string out;
  // The length counts bytes, and the next header follows the body with nothing between them:
  // {"n":1} becomes "Content-Length: 7", an empty line and the seven bytes.
  for (const auto message : messages) out += "Content-Length: " + std::to_string(message.size()) + "\r\n\r\n" + std::string(message);
  return out;
}

// Sent last in the recording tests, so that the server ends by itself and the record is complete
// when it is compared.
constexpr std::string_view kExit = R"({"jsonrpc":"2.0","method":"exit"})";

// Each test gets a fresh fixture with its own registry, which is why the tests can count on
// session numbers starting at 1.
class LspSessions : public ::testing::Test {
 protected:
  LspSessions() {
    test::install_fake_server(dir / "bin", "clangd");
    // The fake stands in for clangd, so the "cpp" entry resolves to it. The mode, record and log
    // variables are cleared so that values from the surrounding environment do not change its
    // behaviour.
    env.set("ZOLT_LSP_PATH", dir / "bin").unset("FAKE_LSP_MODE").unset("FAKE_LSP_RECORD").unset("FAKE_LSP_LOG");
    registry->limits.exit_grace_ms = 2000;
  }
  // Ends sessions that a test left running, for example after a failed ASSERT. This body runs
  // before the members are destroyed, so the registry and the folders are still there.
  ~LspSessions() override { lsp_stop_all(*registry); }

  // A session whose server appends every byte it reads to `record`.
  std::uint32_t start_recording(RecordingLspSink& sink) {
    env.set("FAKE_LSP_MODE", "record").set("FAKE_LSP_RECORD", dir / "record");
    return start(sink);
  }

  // A failed start is reported but does not end the test, since a helper that returns a value
  // cannot use ASSERT. It then answers 0, which names no session because numbers begin at 1.
  std::uint32_t start(RecordingLspSink& sink) {
    const auto info = lsp_resolve_command(*find_lsp_server("cpp"), std::nullopt);
    auto started = lsp_spawn(registry, info, dir.path(), sink.sink(), core::child_environment());
    EXPECT_TRUE(started.has_value()) << (started ? "" : app_error_message(started.error()));
    return started ? started->session : 0;
  }

  test::TempDir dir;
  test::ScopedEnv env;
  // Shared ownership is what lsp_spawn asks for; the other calls take the registry by reference.
  std::shared_ptr<LspRegistry> registry = std::make_shared<LspRegistry>();
};

TEST_F(LspSessions, InitializeRoundTripThenExitWithCodeZero) {
  RecordingLspSink sink;
  const auto session = start(sink);
  EXPECT_EQ(session, 1u);
  ASSERT_TRUE(lsp_send(*registry, session, R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})"));
  ASSERT_TRUE(sink.wait_for([](const auto& events) { return !events.empty(); }));
  const Json answer = Json::parse(sink.texts(Kind::Message).at(0));
  EXPECT_EQ(answer["id"], 1);
  EXPECT_TRUE(answer["result"]["capabilities"]["hoverProvider"].get<bool>());
  ASSERT_TRUE(lsp_send(*registry, session, R"({"jsonrpc":"2.0","method":"exit"})"));
  const auto exit = sink.wait_exit();
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->code, 0);
  // Nothing is waited for between the exit event and this check, so the session must have left the
  // registry by the time its exit is reported.
  EXPECT_TRUE(lsp_session_numbers(*registry).empty());
  const auto late = lsp_send(*registry, session, "{}");
  ASSERT_FALSE(late);
  EXPECT_EQ(app_error_message(late.error()), "not found: language server session 1");
}

TEST_F(LspSessions, NumbersGrowAndAreNeverReused) {
  RecordingLspSink first, second;
  EXPECT_EQ(start(first), 1u);
  // The first session is over before the second starts. Handing out the lowest free number would
  // give 1 again.
  lsp_stop(*registry, 1);
  ASSERT_TRUE(first.wait_exit());
  EXPECT_EQ(start(second), 2u);
}

TEST_F(LspSessions, EachMessageReachesTheServerFramed) {
  RecordingLspSink sink;
  const auto session = start_recording(sink);
  // The accented letter is one character but two bytes, so this message has 9 characters and a
  // length of 10.
  ASSERT_TRUE(lsp_send(*registry, session, "{\"x\":\"\xc3\xa9\"}"));
  ASSERT_TRUE(lsp_send(*registry, session, R"({"jsonrpc":"2.0","method":"exit"})"));
  ASSERT_TRUE(sink.wait_exit());
  EXPECT_EQ(test::file_text(dir / "record"),
            "Content-Length: 10\r\n\r\n{\"x\":\"\xc3\xa9\"}Content-Length: 33\r\n\r\n{\"jsonrpc\":\"2.0\",\"method\":\"exit\"}");
}

TEST_F(LspSessions, ABatchReachesTheServerAsSeparateFramesInOrder) {
  RecordingLspSink sink;
  const auto session = start_recording(sink);
  ASSERT_TRUE(lsp_send(*registry, session, "{\"n\":1}"));
  ASSERT_TRUE(lsp_send_many(*registry, session, {"{\"n\":2}", "{}", "{\"x\":\"\xc3\xa9\"}"}));
  // An empty batch succeeds and writes nothing: in the record the exit frame comes right behind
  // the fourth message.
  ASSERT_TRUE(lsp_send_many(*registry, session, {}));
  ASSERT_TRUE(lsp_send_many(*registry, session, {R"({"jsonrpc":"2.0","method":"exit"})"}));
  ASSERT_TRUE(sink.wait_exit());
  EXPECT_EQ(test::file_text(dir / "record"),
            "Content-Length: 7\r\n\r\n{\"n\":1}Content-Length: 7\r\n\r\n{\"n\":2}Content-Length: 2\r\n\r\n{}"
            "Content-Length: 10\r\n\r\n{\"x\":\"\xc3\xa9\"}Content-Length: 33\r\n\r\n{\"jsonrpc\":\"2.0\",\"method\":\"exit\"}");
}

// The page sends initialize, initialized and a document in one go; the server must not see anything
// behind the initialize request before it has answered it.
TEST_F(LspSessions, NothingFollowsTheInitializeRequestBeforeItsAnswer) {
  // The delay holds the answer back for 300 ms, so that a message written too early has time to
  // arrive and be noted in the log.
  env.set("FAKE_LSP_LOG", dir / "log").set("FAKE_LSP_INIT_DELAY_MS", "300");
  RecordingLspSink sink;
  const auto session = start(sink);
  const std::string open =
      R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///w/a.c","languageId":"c","version":1,"text":"int x;"}}})";
  ASSERT_TRUE(lsp_send_many(*registry, session,
                            {R"({"jsonrpc":"2.0","id":7,"method":"initialize","params":{}})",
                             R"({"jsonrpc":"2.0","method":"initialized","params":{}})", open}));
  // Waiting for just one event would not do: the answer to initialize is an event as well, and the
  // log could still lack its last lines.
  ASSERT_TRUE(sink.wait_for([](const auto& events) {
    for (const auto& event : events) {
      if (event.data.find("publishDiagnostics") != std::string::npos) return true;
    }
    return false;
  }));
  EXPECT_EQ(test::file_text(dir / "log"),
            "initialize\ninput before the answer: no\ninitialized\ntextDocument/didOpen\n");
}

// Only the session's first message can hold the rest, and only when it is an initialize request.
TEST_F(LspSessions, OtherFirstMessagesHoldNothing) {
  env.set("FAKE_LSP_LOG", dir / "log").set("FAKE_LSP_INIT_DELAY_MS", "300");
  RecordingLspSink sink;
  const auto session = start(sink);
  // This notification is the session's first message, so the initialize request behind it no
  // longer holds anything back, and the log says "yes" where the test above expects "no".
  ASSERT_TRUE(lsp_send(*registry, session, R"({"jsonrpc":"2.0","method":"$/setTrace","params":{}})"));
  ASSERT_TRUE(lsp_send_many(*registry, session,
                            {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})",
                             R"({"jsonrpc":"2.0","method":"initialized","params":{}})",
                             R"({"jsonrpc":"2.0","id":2,"method":"shutdown"})"}));
  // The two messages with an id, 1 and 2, are the ones that call for an answer, so both are
  // awaited before the log is read.
  ASSERT_TRUE(sink.wait_for([](const auto& events) { return events.size() >= 2; }));
  EXPECT_EQ(test::file_text(dir / "log"),
            "$/setTrace\ninitialize\ninput before the answer: yes\ninitialized\nshutdown\n");
}

// Numbered calls reach the server in the order of their numbers, whatever order they arrive in;
// a number used twice is refused.
TEST_F(LspSessions, NumberedSendsAreWrittenInTheirOrder) {
  RecordingLspSink sink;
  const auto session = start_recording(sink);
  // Numbers count from 1, so calls 3 and 2 are accepted but wait. Call 1 then lets everything go:
  // its own two messages in their order, then 2, then 3.
  ASSERT_TRUE(lsp_send_many(*registry, session, {R"({"n":3})"}, 3));
  ASSERT_TRUE(lsp_send_many(*registry, session, {R"({"n":2})"}, 2));
  ASSERT_TRUE(lsp_send_many(*registry, session, {R"({"n":1})", R"({"n":1.5})"}, 1));
  // Number 2 has had its turn by now; using it again is refused instead of being queued behind the
  // others.
  const auto again = lsp_send_many(*registry, session, {R"({"n":0})"}, 2);
  ASSERT_FALSE(again);
  EXPECT_EQ(app_error_message(again.error()), "invalid input: send number 2 was already used");
  // A refused call takes its number all the same.
  EXPECT_FALSE(lsp_send_many(*registry, session, {std::string(kMaxLspSendBytes + 1, ' ')}, 4));
  // Call 5 can follow 3 because the refused call used up 4. Otherwise the exit message would wait
  // for a number that never comes, and wait_exit would run into its timeout.
  ASSERT_TRUE(lsp_send_many(*registry, session, {std::string(kExit)}, 5));
  ASSERT_TRUE(sink.wait_exit());
  EXPECT_EQ(test::file_text(dir / "record"), frames({R"({"n":1})", R"({"n":1.5})", R"({"n":2})", R"({"n":3})", kExit}));
}

// A call that never comes does not hold the rest forever: past the limit of waiting calls they go.
TEST_F(LspSessions, ALostNumberStopsHoldingTheOthersPastTheLimit) {
  RecordingLspSink sink;
  const auto session = start_recording(sink);
  std::string expected;
  // Number 1 is left out on purpose. The loop makes kMaxEarlySends + 1 calls, one more than may
  // wait: with a limit of 3 it would send 2, 3, 4 and 5, and the last one would release them all.
  for (std::uint64_t n = 2; n <= kMaxEarlySends + 2; ++n) {
    const std::string message = "{\"n\":" + std::to_string(n) + "}";
    ASSERT_TRUE(lsp_send_many(*registry, session, {message}, n));
    expected += frames({message});
  }
  // This is the next number in line after the release, so it is written without waiting for the
  // lost one.
  ASSERT_TRUE(lsp_send_many(*registry, session, {std::string(kExit)}, kMaxEarlySends + 3));
  ASSERT_TRUE(sink.wait_exit());
  EXPECT_EQ(test::file_text(dir / "record"), expected + frames({kExit}));
}

// A refused batch queues none of its messages: the server never sees half of a burst.
TEST_F(LspSessions, ARefusedBatchQueuesNothing) {
  // With 64 KiB allowed, either of the 40 KiB messages below fits alone, but the two together need
  // 80 KiB.
  registry->limits.max_queued_bytes = 64 * 1024;
  RecordingLspSink sink;
  const auto session = start_recording(sink);
  // The small message in front would be fine alone. It must not be written when the one behind it
  // is refused for its size.
  const auto too_large = lsp_send_many(*registry, session, {"{}", std::string(kMaxLspSendBytes + 1, ' ')});
  ASSERT_FALSE(too_large);
  EXPECT_EQ(app_error_message(too_large.error()), "invalid input: language server message too large");
  const auto over_limit =
      lsp_send_many(*registry, session, {"{}", std::string(40 * 1024, ' '), std::string(40 * 1024, ' ')});
  ASSERT_FALSE(over_limit);
  EXPECT_EQ(over_limit.error().kind(), ErrorKind::Conflict);
  EXPECT_EQ(lsp_send_many(*registry, 999, {"{}"}).error().kind(), ErrorKind::NotFound);
  ASSERT_TRUE(lsp_send_many(*registry, session, {std::string(kExit)}));
  ASSERT_TRUE(sink.wait_exit());
  // The exit message alone in the record shows two things: nothing of the refused batches was
  // written, and the session still works after a refusal.
  EXPECT_EQ(test::file_text(dir / "record"), frames({kExit}));
}

TEST_F(LspSessions, StopKillsTheServerAndItsExitHasNoCode) {
  RecordingLspSink sink;
  const auto session = start(sink);
  lsp_stop(*registry, session);
  const auto exit = sink.wait_exit();
  ASSERT_TRUE(exit);
  // A killed process ends by a signal and has no exit code, which becomes null in the JSON below.
  EXPECT_EQ(exit->code, std::nullopt);
  EXPECT_EQ(lsp_event_json(*exit), R"({"event":"exit","code":null})");
  lsp_stop(*registry, session);  // an ended session: nothing happens
  // A number that was never handed out is accepted without effect, just like that of an ended
  // session.
  lsp_stop(*registry, 99);
}

TEST_F(LspSessions, StopAllEndsEverySession) {
  RecordingLspSink a, b;
  start(a);
  start(b);
  lsp_stop_all(*registry);
  EXPECT_TRUE(a.wait_exit());
  EXPECT_TRUE(b.wait_exit());
  EXPECT_TRUE(lsp_session_numbers(*registry).empty());
}

// One case of server output that breaks the protocol. The name becomes part of the test's name,
// and log is the text expected behind the "[zolt] protocol error: " prefix.
struct BrokenOutput {
  const char* name;
  std::string bytes;
  std::string log;
};

class LspBrokenOutput : public LspSessions, public ::testing::WithParamInterface<BrokenOutput> {};

TEST_P(LspBrokenOutput, ProtocolErrorIsLoggedThenTheSessionEnds) {
  // Code 3 is the one the server itself exits with, so finding it in the exit event shows that the
  // broken output did not replace the real code.
  env.set("FAKE_LSP_MODE", "write").set("FAKE_LSP_HEX", hex(GetParam().bytes)).set("FAKE_LSP_CODE", "3");
  RecordingLspSink sink;
  const auto session = start(sink);
  const auto exit = sink.wait_exit();
  ASSERT_TRUE(exit);
  // Comparing the whole list also proves that the error is logged once and not repeated.
  EXPECT_EQ(sink.texts(Kind::Log), std::vector<std::string>{"[zolt] protocol error: " + GetParam().log});
  EXPECT_EQ(exit->code, 3);
  EXPECT_EQ(lsp_send(*registry, session, "{}").error().kind(), ErrorKind::NotFound);
}

// 67108865 is 64 MiB plus one byte, and it is refused from the header alone since no body follows.
// The byte 0xff cannot occur in UTF-8, the short body promises 9 bytes and brings 2, and the last
// case is 20000 bytes without a line end.
INSTANTIATE_TEST_SUITE_P(
    Cases, LspBrokenOutput,
    ::testing::Values(
        BrokenOutput{"too_large", "Content-Length: 67108865\r\n\r\n", "language server message too large"},
        BrokenOutput{"invalid_utf8", "Content-Length: 1\r\n\r\n\xff", "language server sent invalid UTF-8"},
        BrokenOutput{"short_body", "Content-Length: 9\r\n\r\n{}", "failed to fill whole buffer"},
        BrokenOutput{"endless_header", std::string(20000, 'h'), "header line too long"}),
    [](const auto& each) { return std::string(each.param.name); });

// Output that ends between two frames is a normal end. The "short_body" case above differs in that
// it ends inside a frame.
TEST_F(LspSessions, CleanEndOfOutputGivesNoLogAndTheExitCode) {
  env.set("FAKE_LSP_MODE", "write").set("FAKE_LSP_HEX", hex("Content-Length: 2\r\n\r\n{}")).set("FAKE_LSP_CODE", "0");
  RecordingLspSink sink;
  start(sink);
  const auto exit = sink.wait_exit();
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->code, 0);
  EXPECT_EQ(sink.texts(Kind::Message), std::vector<std::string>{"{}"});
  EXPECT_TRUE(sink.texts(Kind::Log).empty());
}

TEST_F(LspSessions, ErrorLinesAreCutAndLoseTheirLineEnds) {
  const std::string long_line(5000, 'e');
  // Four lines are expected from this: the long one cut to 2000 bytes, "windows" without its \r\n,
  // an empty one, and "last", which counts although no line end follows it.
  env.set("FAKE_LSP_MODE", "stderr").set("FAKE_LSP_HEX", hex(long_line + "\n" + "windows\r\n\n" + "last"));
  RecordingLspSink sink;
  const auto session = start(sink);
  ASSERT_TRUE(sink.wait_for([](const auto& events) { return events.size() >= 4; })) << ::testing::PrintToString(sink.texts(Kind::Log));
  EXPECT_EQ(sink.texts(Kind::Log), (std::vector<std::string>{long_line.substr(0, 2000), "windows", "", "last"}));
  lsp_stop(*registry, session);
  EXPECT_TRUE(sink.wait_exit());
}

TEST_F(LspSessions, ErrorReaderStopsAtALineThatIsNotUtf8) {
  env.set("FAKE_LSP_MODE", "stderr").set("FAKE_LSP_HEX", hex("good\nbad \xff\nnever\n"));
  RecordingLspSink sink;
  const auto session = start(sink);
  ASSERT_TRUE(sink.wait_for([](const auto& events) { return !events.empty(); }));
  // That something does not arrive cannot be waited for, so the reader gets 300 ms in which a
  // wrong "bad" or "never" line could still appear.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(sink.texts(Kind::Log), std::vector<std::string>{"good"});
  // The end of the error reader does not end the session, so it still has to be stopped and still
  // reports its exit.
  lsp_stop(*registry, session);
  EXPECT_TRUE(sink.wait_exit());
}

TEST(LspLogLine, CutKeepsWholeCharacters) {
  const std::string e_acute = "\xc3\xa9";
  // 1999 letters and a two-byte character make 2001 bytes, so the limit of 2000 falls inside the
  // character. The cut then goes back to 1999 and drops it whole.
  std::string line(1999, 'a');
  line += e_acute + "tail";
  EXPECT_EQ(cut_log_line(line), std::string(1999, 'a'));
  EXPECT_EQ(cut_log_line("short"), "short");
}

TEST_F(LspSessions, ServerThatDoesNotReadMakesSendsFailUntilTheLimit) {
  env.set("FAKE_LSP_MODE", "deaf");
  // Ten messages of 102400 bytes make 1024000, which fits in this limit of 1048576; an eleventh
  // waiting beside them would not.
  registry->limits.max_queued_bytes = 1024 * 1024;
  RecordingLspSink sink;
  const auto session = start(sink);
  const std::string message(100 * 1024, 'x');
  Result<void> sent;
  // The loop below ends at the first refusal and leaves its error in sent. If no send is refused,
  // it gives up after 100 and the ASSERT fails.
  int accepted = 0;
  // The pipe takes some bytes before the writer blocks; after that the queue fills up to its limit.
  for (int i = 0; i < 100 && (sent = lsp_send(*registry, session, message)); ++i) ++accepted;
  ASSERT_FALSE(sent);
  // The bound is low because how many bytes the pipe takes is not fixed, while about ten messages
  // fit in the queue alone.
  EXPECT_GT(accepted, 5);
  EXPECT_EQ(sent.error().kind(), ErrorKind::Conflict);
  EXPECT_EQ(app_error_message(sent.error()),
            "Language server session 1 is not reading its input (1 MB are waiting). Restart it.");
  // Stopping has to work while the server still leaves its input unread.
  lsp_stop(*registry, session);
  EXPECT_TRUE(sink.wait_exit());
}

// No session 12345 exists, so the error shows which check comes first: one byte over the limit is
// "too large", while exactly the limit passes that check and ends in NotFound.
TEST_F(LspSessions, OversizedMessageIsRefusedBeforeTheLookUp) {
  const std::string message(kMaxLspSendBytes + 1, ' ');
  const auto sent = lsp_send(*registry, 12345, message);
  ASSERT_FALSE(sent);
  EXPECT_EQ(app_error_message(sent.error()), "invalid input: language server message too large");
  EXPECT_EQ(lsp_send(*registry, 12345, std::string(kMaxLspSendBytes, ' ')).error().kind(), ErrorKind::NotFound);
}

TEST_F(LspSessions, ProgramWithoutExecutePermissionFailsToStart) {
  const std::string plain = dir.write("plain/clangd", "#!/bin/sh\n");
  ::chmod(plain.c_str(), 0644);
  // The lookup accepts a file without the execute bit, so the failure shows up at the start and
  // not as a missing command.
  env.set("ZOLT_LSP_PATH", dir / "plain");
  RecordingLspSink sink;
  const auto info = lsp_resolve_command(*find_lsp_server("cpp"), std::nullopt);
  const auto started = lsp_spawn(registry, info, dir.path(), sink.sink(), core::child_environment());
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().kind(), ErrorKind::Internal);
  EXPECT_EQ(app_error_message(started.error()), "could not start C / C++ (clangd): Permission denied (os error 13)");
  // A start that fails must not leave a session number behind.
  EXPECT_TRUE(lsp_session_numbers(*registry).empty());
}

TEST_F(LspSessions, ServerThatClosesItsOutputButLingersIsKilledAfterTheGrace) {
  // The shell closes its output and keeps running: the session can no longer be stopped by number.
  const std::string script = dir.write("linger/clangd", "#!/bin/sh\nexec >&-\nsleep 600\n");
  ::chmod(script.c_str(), 0755);
  env.set("ZOLT_LSP_PATH", dir / "linger");
  // The script sleeps for 600 seconds, far longer than wait_exit is ready to wait, so the exit
  // event can come in time only if the server is killed once this shortened grace is over.
  registry->limits.exit_grace_ms = 200;
  RecordingLspSink sink;
  start(sink);
  const auto exit = sink.wait_exit();
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->code, std::nullopt);
}

}  // namespace
}  // namespace zolt::lsp
