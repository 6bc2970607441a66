/*
 * Runs a Codex chat as a series of child processes, one per turn and at most one at a time.
 * codex_turn_start spawns a child or queues the message; the turn's reader thread translates the
 * output, waits for the exit and calls end_turn, which closes the turn and starts the next waiting
 * entry. The queue, the current turn, the settings and the stop and interrupt flags are used under
 * session_lock. Where info_lock or a child's lock is needed too, it is taken after session_lock;
 * the reverse order could make two threads wait for each other.
 */
#include "agent_streams/codex_turns.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>
#include <utility>

#include "agent_streams/claude_session.h"
#include "agent_streams/codex_command.h"
#include "agent_streams/codex_translation.h"
#include "agent_streams/detail/line_splitter.h"
#include "agent_streams/detail/text.h"
#include "agent_streams/session_events.h"
#include "base/pipe_signal.h"
#include "base/process.h"
#include "base/thread.h"
#include "base/time.h"
#include "base/unicode.h"
#include "base/uuid.h"

namespace zolt::agent_streams {
namespace {

constexpr std::size_t kCodexOutputBuffer = 262'144;
constexpr std::size_t kOutputPiece = 33'554'432;
constexpr int kExitPollMs = 50;
// Limit on the wait for the error reader after codex has exited, so that its last line can still
// go into the turn's error message.
constexpr int kStderrWaitMs = 500;
// After codex itself has exited, output still open (a leftover grandchild holding the pipe) ends the
// reading once it has been quiet this long.
constexpr int kCodexQuietAfterExitMs = 500;

std::uint64_t now_ms() {
  return static_cast<std::uint64_t>(base::now_ms_clamped());
}

void delete_files(const std::vector<std::string>& paths) {
  for (const auto& path : paths) ::unlink(path.c_str());
}

// For queued turns that never ran. Once a turn runs, its files are listed in CodexTurn and
// end_turn deletes them.
void delete_image_files(const std::vector<ChatImage>& images) {
  for (const auto& image : images) {
    if (image.path) ::unlink(image.path->c_str());
  }
}

std::optional<std::string> conversation_id(ChatSessionShared& shared) {
  std::lock_guard lock(shared.info_lock);
  return shared.info.conversation_id;
}

// Passes one event to the line handling (ring, listener, state, conversation id), then to the record.
// The caller holds `session_lock`.
void handle_codex_event(ChatSessionShared& shared, CodexSession& codex, const Json& event) {
  // Has to come first: an init event sets the conversation id here, and the record call reads that
  // id to name its file.
  handle_stream_message(shared, event, "");
  auto failure = record_conversation_event(codex.record, codex.settings.record_folder, conversation_id(shared),
                                           SortedJson(event), base::now_ms_clamped());
  if (failure) {
    chat_session_record(
        shared, ChatEvent::stderr_text("ZOLTMIRVA could not record the conversation: " + *failure + "\n"), true);
  }
}

// For a message that was already shown when it was queued; passing it through handle_codex_event
// would show it twice.
void record_only(ChatSessionShared& shared, CodexSession& codex, const Json& event) {
  auto failure = record_conversation_event(codex.record, codex.settings.record_folder, conversation_id(shared),
                                           SortedJson(event), base::now_ms_clamped());
  if (failure) {
    chat_session_record(
        shared, ChatEvent::stderr_text("ZOLTMIRVA could not record the conversation: " + *failure + "\n"), true);
  }
}

// Built sorted, so its keys come out in ascending order like every event the program makes.
Json error_result(const std::string& message, std::int64_t duration_ms) {
  return Json(SortedJson{{"type", "result"},
                         {"subtype", "error_during_execution"},
                         {"is_error", true},
                         {"errors", SortedJson::array({message})},
                         {"duration_ms", duration_ms}});
}

// Writes the whole prompt and closes the child's input. A child that exits without reading gives
// EPIPE, which must not become a SIGPIPE for the whole program.
void write_prompt(base::UniqueFd fd, std::string prompt) {
  base::block_pipe_signal_in_this_thread();
  std::string_view rest = prompt;
  while (!rest.empty()) {
    ssize_t written = ::write(fd.get(), rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    // Any other failure ends the writing without a report. What became of the turn is seen by its
    // reader from the output and the exit.
    if (written <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  fd.reset();
  // A SIGPIPE raised by the last write is still pending on this thread; take it so it is never delivered.
  base::drop_pending_pipe_signal();
}

// Waits for the child to exit, then kills what is left of its group while the unreaped child still
// holds the group's id (so the id cannot have passed to anyone else), and only then reaps it.
std::optional<std::int32_t> wait_turn_exit(ChildHandle& child, bool owns_group) {
  while (true) {
    {
      std::lock_guard lock(child.lock);
      if (child.process.reaped()) break;
      siginfo_t info{};
      // WNOWAIT leaves the child unreaped, and WNOHANG returns at once, so the child's lock is not
      // held while codex runs and kill_agent_process can take it between two rounds.
      int got = ::waitid(P_PID, static_cast<id_t>(child.process.pid()), &info, WEXITED | WNOHANG | WNOWAIT);
      if (got != 0 && errno != EINTR) break;
      // `info` was zeroed, so si_pid is still 0 while the child runs; only a match with the pid
      // means that it has exited.
      if (got == 0 && info.si_pid == child.process.pid()) {
        if (owns_group) ::kill(-child.process.pid(), SIGKILL);
        break;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kExitPollMs));
  }
  std::lock_guard lock(child.lock);
  auto status = child.process.reaped() ? child.process.try_wait() : std::optional(child.process.wait());
  // A child ended by a signal has no exit code to report; end_turn then uses the message without a
  // number.
  if (!status || status->signal != 0 || status->code < 0) return std::nullopt;
  return status->code;
}

// Counts its own sleeps of 10 ms, so a limit of 500 means at most 50 of them. It returns without a
// sign of whether the flag was set.
void wait_for_flag(const std::atomic<bool>& done, int limit_ms) {
  for (int waited = 0; waited < limit_ms && !done.load(); waited += 10) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string turn_id() {
  return base::uuid_v4().substr(0, 8);
}

// Declared ahead because the two need each other: end_turn spawns the next turn, and the reader
// thread of a spawned turn calls end_turn.
Result<void> spawn_codex_exec(const std::shared_ptr<ChatSession>& session, CodexSession& codex, const std::string& text,
                              const std::vector<ChatImage>& images);

// The end of a turn, under `session_lock`: the turn is taken out, its images go, and a turn that Codex
// did not finish itself gets its result; then the waiting entries are taken until one starts a turn.
void end_turn(const std::shared_ptr<ChatSession>& session, CodexSession& codex, const TurnContext& context,
              std::optional<std::int32_t> code) {
  ChatSessionShared& shared = *session->shared;
  if (codex.current) {
    // Not before the child has exited, since codex may read the images at any time during the
    // turn.
    delete_files(codex.current->image_files);
    codex.current.reset();
  }
  {
    std::lock_guard lock(shared.info_lock);
    shared.info.pid.reset();
  }
  // CodexSession::stop has already emptied the queue and killed the child, and left the end of the
  // session to this point. The cut turn gets no result event.
  if (codex.stopped) {
    chat_session_end(shared, std::nullopt);
    return;
  }
  // Skipped when Codex reported the end itself, even if an interrupt came in just after; the flag
  // is then simply cleared below.
  if (!context.finished) {
    std::int64_t duration = base::now_ms_clamped() - context.started_ms;
    if (duration < 0) duration = 0;
    if (codex.interrupted) {
      handle_codex_event(shared, codex, user_message_event("[Request interrupted by user]", {}, ""));
      Json interrupted(
          SortedJson{{"type", "result"}, {"subtype", "interrupted"}, {"is_error", true}, {"duration_ms", duration}});
      handle_codex_event(shared, codex, interrupted);
    } else {
      std::string message = code ? fmt::format("Codex exited with code {} before finishing the turn", *code)
                                 : std::string("Codex ended before finishing the turn");
      // With code 1 and a last error line "no login" the message reads "Codex exited with code 1
      // before finishing the turn: no login".
      std::string last = stderr_error_line(shared);
      if (!last.empty()) message = fmt::format("{}: {}", message, last);
      handle_codex_event(shared, codex, error_result(message, duration));
    }
    chat_session_set_state(shared, ChatSessionState::Idle);
  }
  codex.interrupted = false;

  // Goes on until a turn has started. With A, a reset and B waiting, and A failing to start, A
  // gets an error result, the conversation is reset and B runs; anything behind B waits for the
  // end of B's turn.
  while (!codex.waiting.empty()) {
    QueuedTurn next = std::move(codex.waiting.front());
    codex.waiting.pop_front();
    if (next.reset) {
      chat_session_reset(*session, codex);
      continue;
    }
    auto started = spawn_codex_exec(session, codex, next.text, next.images);
    if (started) {
      // It was shown when it was queued; only the record still lacks it.
      auto id = conversation_id(shared);
      record_only(shared, codex, user_message_event(next.text, next.images, id.value_or("")));
      return;
    }
    // The failed spawn did not take the files over, so they are deleted here.
    delete_image_files(next.images);
    handle_codex_event(shared, codex, error_result(app_error_message(started.error()), 0));
  }
}

// Runs on the turn's own thread and keeps the session and the child alive through its shared
// pointers. Only for sessions that codex_part recognises, as its answer is used without a check.
void codex_turn_reader(std::shared_ptr<ChatSession> session, std::shared_ptr<ChildHandle> child, bool owns_group,
                       std::shared_ptr<std::atomic<bool>> stderr_done, base::UniqueFd stdout_fd) {
  ChatSessionShared& shared = *session->shared;
  CodexSession& codex = *codex_part(*session);
  TurnContext context{.turn_id = turn_id(), .started_ms = base::now_ms_clamped()};

  const auto on_line = [&](std::string raw) {
    std::string line = detail::lossy_trimmed(raw);
    if (line.empty()) return;
    SortedJson parsed = SortedJson::parse(line, nullptr, false);
    // A line that is not JSON is kept as error text, so that a plain message from codex is not
    // lost.
    if (parsed.is_discarded()) {
      chat_session_record(shared, ChatEvent::stderr_text(line + "\n"), true);
      return;
    }
    // Translated before the lock is taken, because `context` belongs to this thread alone. The
    // lock then covers all events of the line, so no other message comes between a result and its
    // idle state.
    auto events = translate_codex_event(parsed, context, base::now_ms_clamped());
    if (events.empty()) return;
    std::lock_guard lock(session->session_lock);
    for (const auto& event : events) handle_codex_event(shared, codex, Json(event));
  };

  detail::LineSplitter splitter(kOutputPiece);
  std::string buffer(kCodexOutputBuffer, '\0');
  ::fcntl(stdout_fd.get(), F_SETFL, ::fcntl(stdout_fd.get(), F_GETFL) | O_NONBLOCK);
  pollfd entries[2] = {{stdout_fd.get(), POLLIN, 0}, {child->process.pidfd(), POLLIN, 0}};
  bool exited = false;
  while (true) {
    // Waits without limit while codex runs. After its exit, each wait is limited to the quiet
    // time, so output that keeps coming starts the 500 ms anew and a silent pipe ends the loop
    // with 0.
    int ready = ::poll(entries, 2, exited ? kCodexQuietAfterExitMs : -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    if (entries[1].fd >= 0 && entries[1].revents != 0) {
      exited = true;
      // poll skips negative descriptors. Left in place, the pidfd of an exited child would stay
      // readable and make each poll return at once. Where there is no pidfd, the entry is negative
      // from the start and reading goes on to the end of the output.
      entries[1].fd = -1;
    }
    // A hang-up sets revents as well; the read below then returns 0, which ends the loop.
    if (entries[0].revents == 0) continue;
    ssize_t got = ::read(stdout_fd.get(), buffer.data(), buffer.size());
    if (got > 0) {
      splitter.feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)), on_line);
      continue;
    }
    // EAGAIN is possible because the descriptor is non-blocking; it means no data for now, not the
    // end.
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    break;
  }
  splitter.finish(on_line);
  // Closed before the wait, which has no time limit: a child still writing now gets a broken pipe
  // and does not block for good on a full one.
  stdout_fd.reset();

  std::optional<std::int32_t> code = wait_turn_exit(*child, owns_group);
  // The error reader has to come first, since end_turn quotes the last error line.
  wait_for_flag(*stderr_done, kStderrWaitMs);

  // Taken only now, so that a stop, an interrupt or a new message can get in while the child is
  // still being waited for.
  std::lock_guard lock(session->session_lock);
  end_turn(session, codex, context, code);
}

// Starts one child for `text` with three threads, for its input, its errors and its output. The
// caller holds session_lock and has made sure that no turn is current. On failure there is again
// no current turn, and the image files are still in place.
Result<void> spawn_codex_exec(const std::shared_ptr<ChatSession>& session, CodexSession& codex, const std::string& text,
                              const std::vector<ChatImage>& images) {
  ChatSessionShared& shared = *session->shared;
  std::vector<std::string> image_files;
  for (const auto& image : images) {
    if (image.path) image_files.push_back(*image.path);
  }
  std::uint32_t id = 0;
  // Without an id codex begins a new conversation; with one the arguments resume it.
  std::optional<std::string> thread;
  {
    std::lock_guard lock(shared.info_lock);
    id = shared.info.id;
    thread = shared.info.conversation_id;
  }
  std::vector<std::string> args = codex_exec_args(codex.settings, thread, image_files);

  base::SpawnOptions options;
  options.argv.push_back(codex.program);
  options.argv.insert(options.argv.end(), codex.base_args.begin(), codex.base_args.end());
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.cwd = codex.cwd;
  options.stdin_mode = options.stdout_mode = options.stderr_mode = base::Stdio::Pipe;
  apply_agent_environment(options, codex.fixes, codex.settings.env);
  auto spawned = base::Process::spawn(options);
  if (!spawned) {
    return std::unexpected(AppError::terminal(
        fmt::format("could not start {}: {}", base::lossy_utf8(codex.program), base::spawn_error_text(spawned.error()))));
  }
  base::Process process = std::move(*spawned);
  // Read before `process` is moved into the ChildHandle.
  const pid_t pid = process.pid();
  // Signals to -pid are right only if the child leads its own group, so this is checked and
  // remembered. The lower bound keeps out pid 1, because kill with -1 would reach every process it
  // may signal.
  const bool owns_group = pid >= 2 && ::getpgid(pid) == pid;
  base::UniqueFd in = std::move(process.stdin_pipe());
  base::UniqueFd out = std::move(process.stdout_pipe());
  base::UniqueFd err = std::move(process.stderr_pipe());
  auto child = std::make_shared<ChildHandle>(std::move(process));
  if (!in || !out || !err) {
    std::lock_guard lock(child->lock);
    child->process.kill_group(SIGKILL);
    return std::unexpected(AppError::terminal("no pipes to the agent"));
  }

  std::string prompt = codex_prompt(codex.settings, text);
  // Written on a thread of its own: a prompt larger than the pipe's buffer would otherwise block
  // the caller, who holds session_lock. The shared_ptr lets a lambda that is not mutable move the
  // descriptor out.
  auto writer = base::start_thread(fmt::format("zolt-codex-in-{}", id),
                                   [fd = std::make_shared<base::UniqueFd>(std::move(in)), prompt = std::move(prompt)] {
                                     write_prompt(std::move(*fd), prompt);
                                   });

  {
    std::lock_guard lock(shared.info_lock);
    shared.info.pid = static_cast<std::uint32_t>(pid);
    shared.info.args = args;
  }
  {
    // Cleared before the error reader starts, so that each turn has its own allowance of recorded
    // error bytes and a failure does not quote a line from an earlier turn.
    std::lock_guard lock(shared.events_lock);
    shared.events.stderr_last_line.clear();
    shared.events.stderr_recent.clear();
    shared.events.stderr_bytes = 0;
  }
  // Set before the reader thread exists. That thread needs session_lock, still held by the caller,
  // to reach end_turn, so even a child that exits at once finds its turn in place.
  codex.current = CodexTurn{std::move(image_files), owns_group, pid, child};
  codex.interrupted = false;
  chat_session_set_state(shared, ChatSessionState::Working);

  auto stderr_done = std::make_shared<std::atomic<bool>>(false);
  // Each further thread is started only if the one before it was, so one check below covers all
  // three.
  Result<void> started = writer;
  if (started) {
    started = base::start_thread(
        fmt::format("zolt-codex-err-{}", id),
        [shared_ptr = session->shared, fd = std::make_shared<base::UniqueFd>(std::move(err)), stderr_done] {
          read_stream_errors(*shared_ptr, std::move(*fd));
          stderr_done->store(true);
        });
  }
  if (started) {
    started = base::start_thread(
        fmt::format("zolt-codex-turn-{}", id),
        [session, child, owns_group, stderr_done, fd = std::make_shared<base::UniqueFd>(std::move(out))] {
          codex_turn_reader(session, child, owns_group, stderr_done, std::move(*fd));
        });
  }
  if (!started) {
    // Without its reader nobody would ever end this turn: take it back at once.
    kill_agent_process(*codex.current);
    wait_turn_exit(*child, owns_group);
    codex.current.reset();
    {
      std::lock_guard lock(shared.info_lock);
      shared.info.pid.reset();
    }
    chat_session_set_state(shared, ChatSessionState::Idle);
    return std::unexpected(terminal_error(app_error_message(started.error())));
  }
  return {};
}

}  // namespace

Result<void> CodexSession::send(const std::shared_ptr<ChatSession>& session, std::string text,
                                std::vector<ChatImage> attachments) {
  return codex_turn_start(session, std::move(text), std::move(attachments));
}

// A second call does nothing. With a turn running, the session's end is left to end_turn, after
// the last output has been handled; without one there is no reader to do it, so it happens here.
void CodexSession::stop(const std::shared_ptr<ChatSession>& session) {
  std::lock_guard lock(session->session_lock);
  if (stopped) return;
  stopped = true;
  for (const auto& turn : waiting) delete_image_files(turn.images);
  waiting.clear();
  if (current) {
    kill_agent_process(*current);  // its reader ends the session
    return;
  }
  {
    std::lock_guard info_lock(session->shared->info_lock);
    session->shared->info.pid.reset();
  }
  chat_session_end(*session->shared, std::nullopt);
}

// Null when the session has no turn-based part or one of another kind; the public functions turn
// that into an error.
CodexSession* codex_part(ChatSession& session) {
  return dynamic_cast<CodexSession*>(session.codex.get());
}

// Signals the child and, if it leads one, its group, but does not reap it; wait_turn_exit does
// that. The child's lock is held throughout, so the reaping cannot fall between the check and the
// signals.
void kill_agent_process(CodexTurn& turn) {
  if (!turn.child) return;
  std::lock_guard lock(turn.child->lock);
  base::Process& process = turn.child->process;
  // Once reaped, the pid may belong to an unrelated process.
  if (process.reaped()) return;
  if (process.pidfd() >= 0) {
    ::syscall(SYS_pidfd_send_signal, process.pidfd(), SIGKILL, nullptr, 0);
  } else {
    ::kill(turn.pid, SIGKILL);
  }
  // The unreaped child keeps the group's id from being handed out again.
  if (turn.owns_group) ::kill(-turn.pid, SIGKILL);
}

Result<void> codex_turn_start(const std::shared_ptr<ChatSession>& session, std::string text,
                              std::vector<ChatImage> images) {
  CodexSession* codex = codex_part(*session);
  if (!codex) return std::unexpected(AppError::terminal("not a Codex session"));
  ChatSessionShared& shared = *session->shared;
  std::lock_guard lock(session->session_lock);
  if (codex->stopped) return std::unexpected(AppError::terminal("the agent is not running"));
  // Built first, because the queue branch moves `text` and `images` away.
  Json user = user_message_event(text, images, conversation_id(shared).value_or(""));
  if (!codex->current) {
    // Spawned before the message is shown, so a failed start leaves no message behind. The message
    // still precedes the answer, because the reader cannot handle events until session_lock is
    // released.
    TRY(spawn_codex_exec(session, *codex, text, images));
    handle_codex_event(shared, *codex, user);
  } else {
    codex->waiting.push_back(QueuedTurn{std::move(text), std::move(images), false});
    // Shown now; recorded when its turn starts.
    handle_stream_message(shared, user, "");
  }
  std::lock_guard info_lock(shared.info_lock);
  shared.info.last_input_ms = now_ms();
  return {};
}

// Answers false when no turn is running. The waiting entries are kept, so the next one starts as
// soon as the killed turn has ended.
Result<bool> codex_turn_interrupt(ChatSession& session) {
  CodexSession* codex = codex_part(session);
  if (!codex) return std::unexpected(AppError::terminal("not a Codex session"));
  std::lock_guard lock(session.session_lock);
  if (!codex->current) return false;
  kill_agent_process(*codex->current);
  // end_turn reads this to report an interruption and not an error; it cannot run before the lock
  // is released.
  codex->interrupted = true;
  return true;
}

Result<void> codex_conversation_clear(const std::shared_ptr<ChatSession>& session) {
  CodexSession* codex = codex_part(*session);
  if (!codex) return std::unexpected(AppError::terminal("not a Codex session"));
  std::lock_guard lock(session->session_lock);
  if (codex->current) {
    // Queued behind the waiting messages: those sent before the clear still run in the old
    // conversation, later ones in the new.
    codex->waiting.push_back(QueuedTurn{{}, {}, true});
  } else {
    chat_session_reset(*session, *codex);
  }
  return {};
}

// Needs session_lock held and no turn running. Dropping the id makes the next turn start without
// resume. The pending events go too, or they would be written to the new conversation's file. The
// two messages below are shown but not recorded.
void chat_session_reset(ChatSession& session, CodexSession& codex) {
  ChatSessionShared& shared = *session.shared;
  {
    std::lock_guard lock(shared.info_lock);
    shared.info.conversation_id.reset();
  }
  codex.record.events.clear();
  handle_stream_message(shared, Json::parse(R"({"trigger":"clear","type":"conversation_reset"})"), "");
  handle_stream_message(
      shared,
      Json::parse(R"({"is_error":false,"local_command":"clear","num_turns":0,"subtype":"success","type":"result"})"),
      "");
  ChatSessionState state;
  {
    std::lock_guard lock(shared.info_lock);
    state = shared.info.state;
  }
  // Listeners refresh on a state event even when the state did not change.
  if (state == ChatSessionState::Idle) chat_session_record(shared, ChatEvent::state_change(state), false);
}

Json codex_turn_settings_json(const CodexSettings& settings) {
  const auto text = [](const std::optional<std::string>& value) { return value ? Json(*value) : Json(); };
  Json out = Json::object();
  out["effort"] = text(settings.reasoning_effort);
  out["model"] = text(settings.model);
  // There is no separate flag for plan mode; a preamble that is set stands for it.
  out["planMode"] = settings.prompt_preamble.has_value();
  out["sandbox"] = text(settings.sandbox_mode);
  return out;
}

Result<void> codex_change_settings(ChatSession& session, const std::function<void(CodexSettings&)>& change) {
  CodexSession* codex = codex_part(session);
  if (!codex) return std::unexpected(AppError::terminal("not a Codex session"));
  ChatSessionShared& shared = *session.shared;
  ChatSessionState state;
  {
    std::lock_guard lock(session.session_lock);
    // Runs under session_lock, which spawn_codex_exec also needs held to read the settings. A
    // running turn keeps its arguments, and the next one, even if already queued, gets the new
    // values.
    change(codex->settings);
    std::lock_guard info_lock(shared.info_lock);
    if (!shared.info.info || !shared.info.info->is_object()) shared.info.info = Json::object();
    (*shared.info.info)["turn"] = codex_turn_settings_json(codex->settings);
    state = shared.info.state;
  }
  // The state itself is unchanged; the event makes listeners fetch the new settings.
  chat_session_record(shared, ChatEvent::state_change(state), false);
  return {};
}

// Sets up the session without a process: it starts idle, and the first message spawns the first
// child. Only an initial prompt starts a turn at once.
Result<ChatSessionInfo> register_chat_session(ChatSessionRegistry& registry, std::uint32_t id, SessionLaunch launch,
                                              CodexSettings settings, Json info, std::optional<ChatListener> listener) {
  // On Linux the program runs as named, with no arguments of its own before the session's.
  std::string program = launch.program;
  std::vector<std::string> base_args;

  ChatSessionInfo record;
  record.id = id;
  record.agent_id = launch.agent_id;
  record.title = launch.title;
  // The record gets readable text, while the session below keeps the original path for starting
  // the program.
  record.cwd = base::lossy_utf8(launch.cwd);
  record.program = base::lossy_utf8(launch.program);
  record.started_ms = now_ms();
  record.running = true;
  record.state = ChatSessionState::Idle;
  record.conversation_id = launch.conversation_id;
  record.launch_outcome = launch.launch_outcome;
  record.info = std::move(info);
  if (!record.info->is_object()) record.info = Json::object();
  (*record.info)["turn"] = codex_turn_settings_json(settings);
  record.profile_id = launch.profile_id;
  record.worktree_id = launch.worktree_id;
  record.mission_id = launch.mission_id;

  auto session = std::make_shared<ChatSession>();
  session->shared = std::make_shared<ChatSessionShared>(std::move(record), std::move(listener),
                                                        std::move(launch.observer), std::move(launch.on_exit));
  session->codex = std::make_unique<CodexSession>(std::move(program), std::move(base_args), launch.cwd,
                                                  std::move(settings), std::move(launch.fixes));
  chat_session_insert(registry, id, session);

  if (launch.initial_prompt) {
    auto started = codex_turn_start(session, *launch.initial_prompt, {});
    if (!started) {
      // The caller gets an error and no session, so the registration is undone.
      chat_session_remove(registry, id);
      return std::unexpected(started.error());
    }
  }
  // Copied after the first turn was started, so the answer includes what that changed, such as the
  // pid and the state.
  std::lock_guard lock(session->shared->info_lock);
  return session->shared->info;
}

}  // namespace zolt::agent_streams
