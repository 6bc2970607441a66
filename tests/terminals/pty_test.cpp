/*
 * Runs real programs on pseudo-terminals and checks what reaches the channels, the terminal's
 * record, the screen model, the kept history and the process tree. A test spawns through the
 * fixture's table, hands over an EventLog's sink as the channel, and waits for a marker text or
 * the exit event before it looks at any state, since output arrives from other threads. The
 * history is read under the session's output_lock and the screen model under its screen_lock.
 * Replays are checked by comparing their bytes with the snapshot, or by feeding them to a fresh
 * ScreenModel and comparing the rows. The last test needs no terminal and checks the sweep's guard
 * against reused process ids.
 */
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "terminals/attach.h"
#include "terminals/output_text.h"
#include "terminals/process_tree.h"
#include "terminals/screen_text.h"
#include "terminals/terminal_fixture.h"

namespace zolt::terminals {
namespace {

using namespace std::chrono_literals;
using test::AuditLog;
using test::EventLog;
using test::TerminalTest;

// Waits until a process has died (a signal takes a moment to land).
bool wait_gone(pid_t pid) {
  // Polls because there is nothing to wait on: these processes are not the test's own children.
  // After ten seconds the loop gives up, and the last look at the start time decides, so a process
  // still there gives false.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (process_start_time(pid) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  return !process_start_time(pid);
}

// The record is read straight after the exit event, so the terminal must already be marked as
// ended when that event reaches the channel.
TEST_F(TerminalTest, OutputArrivesAndTheEndIsRecordedWithTheExitCode) {
  EventLog log;
  const auto info = spawn_ok("/bin/sh", {"-c", "echo hello; exit 3"}, &log);
  EXPECT_EQ(info.id, 1u);
  ASSERT_TRUE(info.pid.has_value());
  const auto exit = log.wait_exit();
  ASSERT_TRUE(exit.has_value());
  EXPECT_EQ(exit->code, 3u);
  // The program writes a bare newline; the terminal's line discipline turns it into "\r\n", which
  // is why the expected texts in these tests carry both.
  EXPECT_NE(log.data().find("hello\r\n"), std::string::npos);
  EXPECT_EQ(log.events().back().kind, TerminalEvent::Kind::Exit);
  const auto ended = info_of(info.id);
  EXPECT_FALSE(ended.running);
  EXPECT_EQ(ended.exit_code, 3u);
  EXPECT_TRUE(ended.ended_ms.has_value());
  // Nothing was typed into this terminal, so "hello" counts as the program's own output and not as
  // an echo.
  EXPECT_TRUE(ended.last_own_output_ms.has_value());
  // Ended: its group is gone and the guard can no longer signal that id.
  std::lock_guard lock(table->lock);
  EXPECT_FALSE(table->entries.at(info.id).group.armed());
  EXPECT_FALSE(table->entries.at(info.id).handles.has_value());
}

// A change with a value sets or overrides a variable, and one with nullopt removes it. The shell's
// ${NAME-unset} prints "unset" only when the variable is missing, so a removed variable can't be
// mistaken for an empty one.
TEST_F(TerminalTest, ChildEnvironmentHasTheTerminalVariablesThenTheRequestsChanges) {
  struct Case {
    std::vector<EnvChange> env;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{}, "[xterm-256color|truecolor|zolt-code|unset]"},
      {{{"TERM_PROGRAM", std::nullopt}, {"FOO", "bar"}}, "[xterm-256color|truecolor|unset|bar]"},
      {{{"TERM", "vt100"}}, "[vt100|truecolor|zolt-code|unset]"},
  };
  for (const auto& c : cases) {
    EventLog log;
    spawn_ok("/bin/sh", {"-c", "echo \"[${TERM-unset}|$COLORTERM|${TERM_PROGRAM-unset}|${FOO-unset}]\""}, &log, c.env);
    ASSERT_TRUE(log.wait_exit());
    EXPECT_NE(log.data().find(c.expected), std::string::npos) << log.data();
  }
}

TEST_F(TerminalTest, AnInteractiveBashTakesInputAndExits) {
  EventLog log;
  const auto info = spawn_ok("bash", {"--norc", "--noprofile", "-i"}, &log, {{"PS1", "$ "}});
  // The terminal echoes the typed line, but that echo holds "$((6*7))" and not 42, so the text
  // waited for can come only from bash having run the command.
  ASSERT_TRUE(terminal_write_bytes(*table, info.id, "echo $((6*7))\n"));
  EXPECT_TRUE(log.wait_for_text("42\r\n"));
  EXPECT_TRUE(info_of(info.id).last_input_ms.has_value());
  ASSERT_TRUE(terminal_write_bytes(*table, info.id, "exit 5\n"));
  const auto exit = log.wait_exit();
  ASSERT_TRUE(exit.has_value());
  EXPECT_EQ(exit->code, 5u);
  // Once the exit event is in, input must be refused with an error that names the terminal, not
  // dropped silently.
  const auto late = terminal_write_bytes(*table, info.id, "x");
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(app_error_message(late.error()), fmt::format("terminal: terminal {} is not running", info.id));
}

// The failed start leaves no entry in the table and uses up no id, so the next spawn still gets id
// 1.
TEST_F(TerminalTest, AFailedStartTakesNoIdAndAMissingFolderStartsAtHome) {
  const auto failed = spawn("/no/such/program", {}, nullptr);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind(), ErrorKind::Terminal);
  EXPECT_TRUE(app_error_message(failed.error()).starts_with("terminal: could not start '/no/such/program': "))
      << app_error_message(failed.error());
  EXPECT_TRUE(terminal_infos(*table).empty());

  EventLog log;
  const auto info = spawn("/bin/sh", {"-c", "pwd"}, &log, {{"HOME", "/"}}, "/no/such/folder");
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->id, 1u);
  // The record keeps the folder that was asked for, although the shell really runs in HOME, here
  // "/", as its pwd output shows.
  EXPECT_EQ(info->cwd, "/no/such/folder");
  ASSERT_TRUE(log.wait_exit());
  EXPECT_EQ(log.data(), "/\r\n");
}

TEST_F(TerminalTest, ResizeReachesTheChildAsSigwinch) {
  EventLog log;
  // The kernel signals the terminal's process group before it stores the new size, so a child that
  // runs at once (more likely on a loaded machine) can still read the old size. The loop therefore
  // reads until the size differs from the one it last reported: the signal must still arrive, and the
  // size the child reads must still become the new one. The trap only notes the signal: bash drops a
  // WINCH that arrives while its WINCH trap is still running, so the trap must not be where the work is.
  const auto info = spawn_ok("bash", {"-c",
                                      "got=0; trap 'got=1' WINCH; last=$(stty size); echo ready; "
                                      "while :; do "
                                      "if [ $got = 1 ]; then got=0; "
                                      "while [ \"$(stty size)\" = \"$last\" ]; do sleep 0.01; done; "
                                      "last=$(stty size); echo WINCH $last; fi; "
                                      "sleep 0.02; done"},
                             &log);
  ASSERT_TRUE(log.wait_for_text("ready"));
  // terminal_resize takes columns, then rows, while stty prints rows first: 100 by 30 comes back
  // as "30 100".
  ASSERT_TRUE(terminal_resize(*table, info.id, 100, 30));
  EXPECT_TRUE(log.wait_for_text("WINCH 30 100")) << log.data();
  const auto resized = info_of(info.id);
  EXPECT_EQ(resized.cols, 100);
  EXPECT_EQ(resized.rows, 30);
  EXPECT_TRUE(resized.last_resize_ms.has_value());
  {
    // The model has its own size beside the kernel's and must follow the resize too. The block
    // lets go of screen_lock before the next resize.
    auto session = terminal_get(*table, info.id).value();
    std::lock_guard lock(session->screen_lock);
    EXPECT_EQ(session->screen.cols(), 100);
  }
  // Sizes below 2 are raised to 2 in both directions, so 0 by 1 reaches the child and the record
  // as 2 by 2.
  ASSERT_TRUE(terminal_resize(*table, info.id, 0, 1));
  EXPECT_TRUE(log.wait_for_text("WINCH 2 2")) << log.data();
  EXPECT_EQ(info_of(info.id).cols, 2);
  EXPECT_EQ(info_of(info.id).rows, 2);
}

TEST_F(TerminalTest, AfterABurstTheScreenHoldsItAllAndTheReplayRebuildsIt) {
  EventLog log;
  const auto info = spawn_ok(
      "/bin/sh", {"-c", "seq -f 'line %g of the burst' 1 50000; printf '\\033[2mfaint\\033[22m END'; sleep 60"}, &log);
  ASSERT_TRUE(log.wait_for_text("END", 60s));
  // Asked as soon as the last output reached the channel, the screen already shows all of it.
  const auto screen = terminal_screen(*table, info.id);
  ASSERT_TRUE(screen);
  ASSERT_EQ(screen->size(), 24u);
  EXPECT_EQ((*screen)[21], "line 49999 of the burst");
  EXPECT_EQ((*screen)[22], "line 50000 of the burst");
  EXPECT_EQ((*screen)[23], "faint END");
  const auto lines = terminal_screen_lines(*table, info.id);
  ASSERT_TRUE(lines);
  // plain_lines blanks faint text and keeps the columns: five blanks for "faint" and the real
  // space after it make the six before END.
  EXPECT_EQ(lines->plain_lines[23], "      END");

  // The history was trimmed; the replay a new channel gets draws the very same screen.
  EventLog attached;
  ASSERT_TRUE(terminal_attach(*table, info.id, attached.sink()));
  const auto events = attached.events();
  ASSERT_FALSE(events.empty());
  ASSERT_EQ(events.front().kind, TerminalEvent::Kind::Replay);
  // A replay of trimmed history opens with an attribute reset, so that drawing starts from a known
  // state and not from whatever the cut left behind.
  EXPECT_TRUE(events.front().data.starts_with("\x1b[0m"));
  ScreenModel rebuilt(24, 80);
  // The replay is raw output, so it goes through the rewriter, which turns faint into italic,
  // before the model sees it. Comparing plain_lines as well checks that the faint part is still
  // told apart, which the rows alone would not show.
  ScreenRewriter rewriter;
  rebuilt.feed(rewriter.rewrite(events.front().data));
  EXPECT_EQ(screen_rows(rebuilt), *screen);
  EXPECT_EQ(screen_lines(rebuilt).plain_lines, lines->plain_lines);
}

// A limit cuts the replay only when the history is longer and the program is on the normal screen.
// A cut replay is a reset, the history's end from a line's start, and then the modes; an uncut one
// is the snapshot byte for byte.
TEST_F(TerminalTest, ALimitedReplayKeepsTheHistorysEndAndDrawsTheSameScreen) {
  struct Case {
    std::string name, script;
    std::size_t limit;
    bool cut;  // whether the replay is the history's end rather than all of it
  };
  // About 250 KB of numbered lines: more than the history keeps whole, less than it trims.
  const std::string lines = "seq -f 'line %g of many' 1 16000";
  const std::vector<Case> cases = {
      {"long history, small limit", lines + "; printf '\\033[?2004h'", 8192, true},
      {"limit above the history", lines, 1'000'000, false},
      // A full-screen program's picture may rest on anything it drew earlier: it comes whole.
      {"alternate screen", "printf '\\033[?1049h'; " + lines, 8192, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EventLog log;
    const auto info = spawn_ok("/bin/sh", {"-c", c.script + "; echo DONE; sleep 30"}, &log);
    ASSERT_TRUE(log.wait_for_text("DONE", 60s));
    const auto snapshot = terminal_snapshot(*table, info.id).value();
    {
      // The history must be untrimmed here; otherwise the added reset and modes could come from
      // trimming and the test would say nothing about the limit.
      const auto session = terminal_get(*table, info.id).value();
      std::lock_guard output_lock(session->output_lock);
      ASSERT_FALSE(session->output.trimmed);
    }
    EventLog attached;
    ASSERT_TRUE(terminal_attach(*table, info.id, attached.sink(), c.limit));
    ASSERT_EQ(attached.events().size(), 1u);
    const std::string replay = attached.events().front().data;
    if (!c.cut) {
      EXPECT_EQ(replay, snapshot);
    } else {
      ASSERT_TRUE(replay.starts_with("\x1b[0m"));
      // The body lies between the four bytes of the opening reset and the first "\x1b>", which
      // begins the mode sequences. The script prints no "\x1b>" itself, so the search can't stop
      // inside the body.
      const std::string body = replay.substr(4, replay.find("\x1b>") - 4);
      EXPECT_LE(body.size(), c.limit);
      EXPECT_TRUE(body.starts_with("line "));  // cut at a line's start
      EXPECT_TRUE(snapshot.ends_with(body));
      // The script turned bracketed paste on, so the replay's end sets ?2004h; the keypad, cursor
      // key and cursor sequences state their defaults.
      EXPECT_TRUE(replay.ends_with("\x1b>\x1b[?1l\x1b[?2004h\x1b[?25h"));
    }
    ScreenModel rebuilt(24, 80);
    ScreenRewriter rewriter;
    rebuilt.feed(rewriter.rewrite(replay));
    EXPECT_EQ(screen_rows(rebuilt), terminal_screen(*table, info.id).value());
    // The shell would sleep on for 30 seconds, so the case's terminal is taken out before the next
    // one starts.
    ASSERT_TRUE(terminal_remove(table, info.id, nullptr));
  }
}

TEST_F(TerminalTest, MuchOutputArrivesWholeInBoundedBatches) {
  EventLog log;
  const std::size_t size = 3'000'000;
  const auto info =
      spawn_ok("/bin/sh", {"-c", fmt::format("head -c {} /dev/zero | tr '\\0' 'x'; echo; echo END", size)}, &log);
  ASSERT_TRUE(log.wait_exit(60s));
  const std::string data = log.data();
  // Neither the newline nor END contains an "x", so the count shows exactly whether filler bytes
  // were lost or repeated.
  EXPECT_EQ(static_cast<std::size_t>(std::count(data.begin(), data.end(), 'x')), size);
  // A batch may pass kBatchBytes by the read that filled it, so the bound is the sum of the two.
  for (const auto& event : log.events()) EXPECT_LE(event.data.size(), kBatchBytes + kReadSize);
  EXPECT_LT(log.events().size(), size / 1000);  // batched, not one event per read
  const auto session = terminal_get(*table, info.id).value();
  // output_lock is taken first and screen_lock after it, and both are held to the end of the test.
  std::lock_guard output_lock(session->output_lock);
  EXPECT_TRUE(session->output.trimmed);
  EXPECT_LE(session->output.history.size(), kHistoryLimit);
  // The kept history must be an exact tail of what the channel received: trimming removes bytes
  // from the front only.
  EXPECT_TRUE(data.ends_with(session->output.history.text()));
  std::lock_guard screen_lock(session->screen_lock);
  const auto lines = screen_lines(session->screen).lines;
  EXPECT_NE(std::find(lines.begin(), lines.end(), "END"), lines.end());
}

// The replay is the snapshot between a start and an end built from the modes the terminal has
// tracked. Modes set before the filler are no longer in the history's text, so only that tracking
// can bring them back.
TEST_F(TerminalTest, ReplayAfterTrimmingCarriesTheModesTheProgramLeft) {
  // 700,000 bytes are enough to push whatever was printed before them out of the kept history.
  const std::string filler = "head -c 700000 /dev/zero | tr '\\0' 'y'; echo";
  struct Case {
    std::string before, after, replay_start, replay_end;
  };
  // The doubled backslashes in before and after are for the shell's printf to decode, while the
  // replay texts hold real escape bytes. In the first case ?1002 is switched off and ?1000 on, so
  // only ?1000h returns. In the second the cleared mouse modes add nothing, but keypad, cursor
  // keys, paste and cursor are written even at their defaults. In the third the snapshot itself
  // switches to the alternate screen, so the start must not do it again.
  const std::vector<Case> cases = {
      // Alternate screen entered early (cut away), keypad, keys, paste, mouse, encoding, hidden cursor.
      {"\\033[?1049h\\033=\\033[?1h\\033[?2004h\\033[?1002h\\033[?1006h\\033[?25l",
       "\\033[?1l\\033[?1002l\\033[?1000h", "\033[0m\033[?1049h",
       "\033=\033[?1l\033[?2004h\033[?1000h\033[?1006h\033[?25l"},
      // Everything set, then everything cleared again.
      {"\\033[?1049h\\033=\\033[?1h\\033[?2004h\\033[?9h\\033[?1005h\\033[?25l",
       "\\033[?1049l\\033>\\033[?1l\\033[?2004l\\033[?9l\\033[?1005l\\033[?25h", "\033[0m",
       "\033>\033[?1l\033[?2004l\033[?25h"},
      // Any-motion mouse with SGR encoding, the switch to the alternate screen still in the kept history.
      {"\\033[?1003h\\033[?1006h", "\\033[?1049h", "\033[0m", "\033>\033[?1l\033[?2004l\033[?1003h\033[?1006h\033[?25h"},
  };
  for (const auto& c : cases) {
    EventLog log;
    const auto info = spawn_ok("/bin/sh", {"-c", "printf '" + c.before + "'; " + filler + "; printf '" + c.after +
                                                     "'; echo DONE; sleep 30"},
                               &log);
    ASSERT_TRUE(log.wait_for_text("DONE"));
    EventLog attached;
    ASSERT_TRUE(terminal_attach(*table, info.id, attached.sink()));
    const auto snapshot = terminal_snapshot(*table, info.id).value();
    ASSERT_EQ(attached.events().size(), 1u);
    const TerminalEvent replay = attached.events().front();
    EXPECT_EQ(replay.kind, TerminalEvent::Kind::Replay);
    EXPECT_EQ(replay.data, c.replay_start + snapshot + c.replay_end);
    // Some filler must still be in the snapshot, which shows that the history was trimmed and not
    // emptied.
    EXPECT_EQ(snapshot.find('y') == std::string::npos, false);
    ASSERT_TRUE(terminal_remove(table, info.id, nullptr));
  }
}

// Attaching must take the replay and switch the live stream at one point in the output: a gap
// between the two would lose bytes, an overlap would repeat them. An attach also replaces the
// channel before it.
TEST_F(TerminalTest, AttachingWhileOutputFlowsLosesAndRepeatsNothing) {
  EventLog first;
  const auto info = spawn_ok("/bin/sh", {"-c", "seq 1 40000; echo END"}, &first);
  std::vector<EventLog> later(4);
  for (auto& log : later) {
    std::this_thread::sleep_for(3ms);
    ASSERT_TRUE(terminal_attach(*table, info.id, log.sink()));
  }
  // The program may end before the last attach, which then gets no exit event: wait for the record.
  ASSERT_TRUE(wait_ended(info.id));
  const auto snapshot = terminal_snapshot(*table, info.id).value();
  ASSERT_NE(snapshot.find("40000\r\nEND"), std::string::npos);
  // The last channel: its replay and the data after it are exactly the whole output.
  std::string rebuilt;
  // This output is too short to be trimmed, so the replay carries no added sequences and can be
  // joined to the later data and compared byte for byte.
  for (const auto& event : later.back().events()) {
    if (event.kind != TerminalEvent::Kind::Exit) rebuilt += event.data;
  }
  EXPECT_EQ(rebuilt, snapshot);
  // An earlier channel saw a prefix of the output and then nothing more.
  std::string earlier;
  for (const auto& event : later.front().events()) earlier += event.data;
  EXPECT_TRUE(snapshot.starts_with(earlier));
  EXPECT_FALSE(later.front().wait_exit(0ms).has_value());
}

// Spawned with no channel, only an observer. The observer gets live output through attaches and
// detaches and never a replay, while a new channel gets what it missed as one replay event.
TEST_F(TerminalTest, DetachedOutputIsReplayedAndTheObserverKeepsItsStream) {
  EventLog observer;
  TerminalSpawnRequest request;
  request.program = "cat";
  request.cwd = "/tmp";
  const auto info =
      spawn_terminal(table, [this] { return ++next_id; }, request, std::nullopt, observer.sink()).value();
  ASSERT_TRUE(terminal_write_bytes(*table, info.id, "one\n"));
  // The line appears twice: once as the terminal's echo of the input and once as cat's copy.
  ASSERT_TRUE(observer.wait_for_text("one\r\none\r\n"));
  EventLog first;
  ASSERT_TRUE(terminal_attach(*table, info.id, first.sink()));
  ASSERT_TRUE(terminal_detach(*table, info.id));
  ASSERT_TRUE(terminal_write_bytes(*table, info.id, "two\n"));
  ASSERT_TRUE(observer.wait_for_text("two\r\ntwo\r\n"));
  EventLog second;
  ASSERT_TRUE(terminal_attach(*table, info.id, second.sink()));
  ASSERT_EQ(second.events().size(), 1u);
  EXPECT_EQ(second.events()[0].data, "one\r\none\r\ntwo\r\ntwo\r\n");
  // This channel was attached after "one" had come out and detached before "two" was typed, so no
  // live data may have reached it.
  EXPECT_EQ(first.data(), "");
  for (const auto& event : observer.events()) EXPECT_NE(event.kind, TerminalEvent::Kind::Replay);
  // Ctrl-D at the start of a line is end of input, so cat exits by itself, and both the observer
  // and the attached channel must hear of it.
  ASSERT_TRUE(terminal_write_bytes(*table, info.id, "\x04"));
  ASSERT_TRUE(observer.wait_exit());
  ASSERT_TRUE(second.wait_exit());
}

// Both sleeps inherit the ignored SIGHUP. The first stays in the shell's process group and dies
// with it; the second has a session of its own, which a signal to the group can't reach, so only
// the sweep of the recorded tree finds it. Their streams go to /dev/null so that they don't hold
// the terminal open.
TEST_F(TerminalTest, KillEndsATreeThatIgnoresHangupAndSweepsItsSurvivors) {
  EventLog log;
  AuditLog audit;
  const auto info = spawn_ok(
      "/bin/sh",
      {"-c",
       "trap '' HUP; sleep 60 </dev/null >/dev/null 2>&1 & a=$!; setsid sleep 61 </dev/null >/dev/null 2>&1 & "
       "b=$!; sleep 0.2; echo \"pids $a $b .\"; while :; do sleep 0.05; done"},
      &log);
  // The closing " ." is printed after both ids, so once it is there neither number can be cut
  // short.
  ASSERT_TRUE(log.wait_for_text(" ."));
  std::istringstream words(log.data().substr(log.data().find("pids")));
  std::string word;
  pid_t in_group = 0, own_session = 0;
  words >> word >> in_group >> own_session;
  ASSERT_GT(in_group, 0);
  ASSERT_GT(own_session, 0);
  ASSERT_TRUE(process_start_time(own_session).has_value());

  ASSERT_TRUE(terminal_kill(table, info.id, audit.sink()));
  // The kill's own row is there when the call returns, while the survivors' row follows from later
  // work and has to be waited for.
  ASSERT_EQ(audit.rows().size(), 1u);
  EXPECT_EQ(audit.rows()[0], (std::vector<std::string>{"terminal.kill", "test", "/bin/sh"}));
  const auto exit = log.wait_exit();
  ASSERT_TRUE(exit.has_value());
  // Death by a signal is reported as 128 plus its number, so SIGKILL gives 137.
  EXPECT_EQ(exit->code, 128u + SIGKILL);  // the shell ignored SIGHUP
  ASSERT_TRUE(audit.wait_for_rows(2, 10s));
  EXPECT_EQ(audit.rows()[1],
            (std::vector<std::string>{"terminal.kill.survivors", "test", "1 leftover process(es) terminated"}));
  EXPECT_TRUE(wait_gone(in_group));
  EXPECT_TRUE(wait_gone(own_session));
  EXPECT_EQ(terminal_infos(*table).size(), 1u);  // killing leaves the terminal listed

  // Killing an ended terminal writes nothing; an unknown id is an error.
  ASSERT_TRUE(terminal_kill(table, info.id, audit.sink()));
  // Gives a late row time to turn up; without the pause the count would pass before a second sweep
  // could have written anything.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(audit.rows().size(), 2u);
  const auto unknown = terminal_kill(table, 7, audit.sink());
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(app_error_message(unknown.error()), "terminal: no terminal session 7");
}

// Removal takes the entry out before the processes are dead, yet the channel still gets its exit
// event and the background sleep, which ignores SIGHUP, still goes.
TEST_F(TerminalTest, RemoveTakesTheTerminalOutAtOnceAndItsGroupGoesLater) {
  EventLog log;
  const auto info = spawn_ok("/bin/sh", {"-c", "trap '' HUP; sleep 60 & echo \"pid $! .\"; wait"}, &log);
  ASSERT_TRUE(log.wait_for_text(" ."));
  std::istringstream words(log.data().substr(log.data().find("pid")));
  std::string word;
  pid_t background = 0;
  words >> word >> background;
  ASSERT_TRUE(terminal_remove(table, info.id, nullptr));
  EXPECT_TRUE(terminal_infos(*table).empty());
  EXPECT_EQ(app_error_message(terminal_get(*table, info.id).error()),
            fmt::format("terminal: no terminal session {}", info.id));
  ASSERT_TRUE(log.wait_exit());
  EXPECT_TRUE(wait_gone(background));
  // Removing an id twice, or one that never existed, succeeds, whereas terminal_kill reports an
  // unknown id as an error.
  EXPECT_TRUE(terminal_remove(table, info.id, nullptr));
  EXPECT_TRUE(terminal_remove(table, 4242, nullptr));
}

// Output that comes right after input counts as echo whoever wrote it: cat's own copy of the line
// moves last_output_ms but leaves last_own_output_ms empty.
TEST_F(TerminalTest, EchoRightAfterInputIsNotTheProgramsOwnOutput) {
  EventLog log;
  const auto info = spawn_ok("cat", {}, &log);
  ASSERT_TRUE(terminal_write_bytes(*table, info.id, "typed\n"));
  ASSERT_TRUE(log.wait_for_text("typed\r\ntyped\r\n"));
  const auto after_echo = info_of(info.id);
  EXPECT_TRUE(after_echo.last_output_ms.has_value());
  EXPECT_FALSE(after_echo.last_own_output_ms.has_value());
}

// The check has three answers: false when the text can go in as it is, true when it is to be sent
// as a bracketed paste, and an error when it has several lines and the program has not enabled
// that mode. The script's read holds the mode back until the first two checks are done.
TEST_F(TerminalTest, PastingManyLinesNeedsBracketedPaste) {
  EventLog log;
  const auto info = spawn_ok("/bin/sh", {"-c", "echo ready; read x; printf '\\033[?2004h'; echo on; sleep 30"}, &log);
  ASSERT_TRUE(log.wait_for_text("ready"));
  EXPECT_EQ(terminal_bracketed_paste_check(*table, info.id, "one line"), false);
  const auto refused = terminal_bracketed_paste_check(*table, info.id, "two\nlines");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(),
            "the agent has not enabled bracketed paste, so a multi-line message would be submitted line by line");
  ASSERT_TRUE(terminal_write_bytes(*table, info.id, "\n"));
  // "on" is printed after the mode sequence, so when it arrives the terminal has already seen
  // bracketed paste being enabled.
  ASSERT_TRUE(log.wait_for_text("on"));
  EXPECT_EQ(terminal_bracketed_paste_check(*table, info.id, "two\nlines"), true);
  EXPECT_EQ(terminal_bracketed_paste_check(*table, 99, "x").error(), "terminal: no terminal session 99");
}

// A process is known by its id together with its start time. The stamp with the start time one off
// stands for an earlier owner of this id, so the sweep must count nothing and leave the test's own
// process alive.
TEST(ProcessTree, ASweepSparesAProcessWhoseIdWasReused) {
  const pid_t self = ::getpid();
  const auto start = process_start_time(self);
  ASSERT_TRUE(start.has_value());
  const auto tree = process_tree_snapshot({self});
  ASSERT_FALSE(tree.empty());
  EXPECT_EQ(tree.front(), (ProcessStamp{self, *start}));
  EXPECT_EQ(kill_survivors({ProcessStamp{self, *start + 1}}), 0u);
}

}  // namespace
}  // namespace zolt::terminals
