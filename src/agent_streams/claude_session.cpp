/*
 * Starts an agent process as a chat session and sends it its input. start_stream_process spawns
 * the child with three pipes, registers the session, queues the initialize request and leaves one
 * thread each for writing, reading output and reading errors. Later lines pass through
 * write_agent_line into the AgentInput queue, which the writer thread empties, so senders do not
 * wait for the agent to read. Locks are taken in the order events_lock, info_lock, process_lock
 * when a user message is sent. Once the session is registered, a failed start has to go through
 * undo_start.
 */
#include "agent_streams/claude_session.h"

#include <fmt/format.h>

#include <cerrno>
#include <mutex>

#include "agent_streams/session_events.h"
#include "base/thread.h"
#include "base/time.h"
#include "base/unicode.h"

namespace zolt::agent_streams {

namespace {

ChatSessionInfo initial_record(std::uint32_t id, const SessionLaunch& launch, pid_t pid) {
  ChatSessionInfo info;
  info.id = id;
  info.agent_id = launch.agent_id;
  info.title = launch.title;
  // Paths are bytes that need not be valid UTF-8, so the record holds a converted copy; the launch
  // itself uses the original.
  info.cwd = base::lossy_utf8(launch.cwd);
  info.program = base::lossy_utf8(launch.program);
  info.args = launch.args;
  info.pid = pid > 0 ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(pid)) : std::nullopt;
  info.started_ms = static_cast<std::uint64_t>(base::now_ms_clamped());
  info.running = true;
  info.state = ChatSessionState::Starting;
  info.conversation_id = launch.conversation_id;
  info.launch_outcome = launch.launch_outcome;
  // The first prompt counts as input given at the start, although the reader thread receives it
  // only later.
  if (launch.initial_prompt) info.last_input_ms = info.started_ms;
  info.profile_id = launch.profile_id;
  info.worktree_id = launch.worktree_id;
  info.mission_id = launch.mission_id;
  return info;
}

// A start that failed after the session was registered: nothing of it may stay behind.
void undo_start(ChatSessionRegistry& registry, std::uint32_t id, ChatSession& session) {
  {
    // Released before the registry lock is taken, so the two are not held together here.
    std::lock_guard lock(session.process_lock);
    if (session.process) kill_agent_process(*session.process);
  }
  // Declared outside the lock's block so that the registry's share of the session is dropped after
  // the lock is released, and a destructor does not run under it.
  std::shared_ptr<ChatSession> removed;
  {
    std::lock_guard lock(registry.lock);
    auto found = registry.sessions.find(id);
    // The id alone is not enough: the entry may be gone or belong to another session by now, and
    // only this very session may be removed.
    if (found != registry.sessions.end() && found->second.get() == &session) {
      removed = std::move(found->second);
      registry.sessions.erase(found);
    }
  }
}

}  // namespace

AppError terminal_error(std::string_view text) {
  return AppError::terminal(std::string(text));
}

Result<ChatSessionInfo> start_stream_process(ChatSessionRegistry& registry, std::uint32_t id, SessionLaunch launch,
                                             std::optional<ChatListener> listener) {
  // The program text is run as it stands; on this system nothing goes before the session's arguments.
  base::SpawnOptions command;
  command.argv.push_back(launch.program);
  command.argv.insert(command.argv.end(), launch.args.begin(), launch.args.end());
  command.cwd = launch.cwd;
  command.stdin_mode = base::Stdio::Pipe;
  command.stdout_mode = base::Stdio::Pipe;
  command.stderr_mode = base::Stdio::Pipe;
  command.kill_on_drop = true;
  apply_agent_environment(command, launch.fixes, launch.env);

  auto spawned = base::Process::spawn(command);
  if (!spawned) {
    return std::unexpected(
        terminal_error(fmt::format("could not start {}: {}", launch.program, base::spawn_error_text(spawned.error()))));
  }
  base::Process child = std::move(*spawned);
  // Taken right after the spawn, so that each early return below already covers the whole process
  // group.
  terminals::ProcessGroupGuard group = terminals::ProcessGroupGuard::for_child(child.pid());

  // The pipes are moved out before `child` goes into the shared handle; each then ends up with the
  // one thread that uses it.
  base::UniqueFd stdin_fd = std::move(child.stdin_pipe());
  base::UniqueFd stdout_fd = std::move(child.stdout_pipe());
  base::UniqueFd stderr_fd = std::move(child.stderr_pipe());
  // Dropping `child` and `group` on these paths kills the group and reaps the child.
  if (!stdin_fd) return std::unexpected(terminal_error("no stdin"));
  if (!stdout_fd) return std::unexpected(terminal_error("no stdout"));
  if (!stderr_fd) return std::unexpected(terminal_error("no stderr"));

  ChatSessionInfo info = initial_record(id, launch, child.pid());
  // Shared by the session's handle and the writer thread, so the queue lives until both have let
  // go.
  auto input = std::make_shared<AgentInput>(std::move(stdin_fd), registry.input_queue_bytes);
  // The session is not registered yet, so a plain return is enough if this thread cannot start.
  if (auto started = base::start_thread(fmt::format("zolt-stream-write-{}", id), [input] { input->run(); }); !started) {
    return std::unexpected(terminal_error(app_error_message(started.error())));
  }

  auto child_handle = std::make_shared<ChildHandle>(std::move(child));
  auto session = std::make_shared<ChatSession>();
  // `info` is copied into the shared state; the local one stays as it is and is returned at the
  // end.
  session->shared = std::make_shared<ChatSessionShared>(info, std::move(listener), std::move(launch.observer),
                                                        std::move(launch.on_exit));
  session->process.emplace();
  session->process->group = std::move(group);
  session->process->child = child_handle;
  session->process->input = std::make_unique<AgentInputHandle>(std::move(input));

  // From here on others can find the session by its id, so later failures must take it out again.
  chat_session_insert(registry, id, session);

  const std::string init_id = next_control_request_id(registry);
  Json initialize = Json::object();
  initialize["subtype"] = "initialize";
  // Success means the line was queued, not that the agent has read it. The reader starts
  // afterwards with the same init_id, and output produced in the meantime waits in the pipe.
  if (auto written = write_agent_line(*session, control_request_line(initialize, init_id)); !written) {
    undo_start(registry, id, *session);
    return std::unexpected(written.error());
  }

  const int poll_ms = registry.exit_poll_ms;
  // The descriptor sits in a shared_ptr because capturing it directly would make the lambda
  // move-only. The lambda also holds the session itself, which keeps it alive until reading ends.
  auto reader = base::start_thread(fmt::format("zolt-stream-read-{}", id),
                                   [session, out = std::make_shared<base::UniqueFd>(std::move(stdout_fd)), child_handle,
                                    init_id, prompt = std::move(launch.initial_prompt), poll_ms]() mutable {
                                     read_stream_output(session, std::move(*out), child_handle, init_id,
                                                        std::move(prompt), poll_ms);
                                   });
  if (!reader) {
    undo_start(registry, id, *session);
    return std::unexpected(terminal_error(app_error_message(reader.error())));
  }
  // Holds only the shared state, not the session, so this thread does not keep the process part
  // alive.
  auto errors = base::start_thread(
      fmt::format("zolt-stream-err-{}", id),
      [shared = session->shared, err = std::make_shared<base::UniqueFd>(std::move(stderr_fd))]() mutable {
        read_stream_errors(*shared, std::move(*err));
      });
  if (!errors) {
    // The reader is already running and has its own share of the session, which therefore outlives
    // its removal from the registry until that thread is done.
    undo_start(registry, id, *session);
    return std::unexpected(terminal_error(app_error_message(errors.error())));
  }
  // The record as it was at the start; the threads may already have moved the shared one on.
  return info;
}

Result<void> write_agent_line(ChatSession& session, std::string_view line) {
  // Held over both the check and the push, so the process part cannot be taken away between them.
  std::lock_guard lock(session.process_lock);
  if (!session.process || !session.process->input) return std::unexpected(terminal_error("the agent is not running"));
  AgentInput& input = session.process->input->queue();
  switch (input.push(line)) {
    case AgentInput::Push::Queued:
      return {};
    case AgentInput::Push::Closed:
      return std::unexpected(terminal_error("the agent is not running"));
    case AgentInput::Push::Full:
      // The count is read after the refusal, so it may be lower than it was when the line was
      // turned down.
      return std::unexpected(terminal_error(fmt::format(
          "could not write to the agent: it has not read its input ({} bytes are waiting)", input.pending())));
    case AgentInput::Push::Failed:
      break;
  }
  // The errno comes from the writer thread, so a failed write shows up on a later line, not on the
  // one that was lost. EIO stands in when no number is known.
  const int err = input.failure().value_or(EIO);
  return std::unexpected(
      terminal_error(fmt::format("could not write to the agent: {}", IoError::from_errno(err).text)));
}

Result<void> write_user_message(ChatSession& session, std::string_view text,
                                const std::vector<ChatImage>& attachments) {
  ChatSessionShared& shared = *session.shared;
  // The line goes out and the state moves while the agent's answers cannot be handled (they need the
  // shared-state lock) nor recorded (the event lock): a quick agent's whole turn, ending idle, can then
  // never be followed by a late "working".
  std::lock_guard events_lock(shared.events_lock);
  bool now_working = false;
  {
    std::lock_guard info_lock(shared.info_lock);
    const std::string conversation = shared.info.conversation_id.value_or("");
    // A refused line returns here, before the input time or the state has changed.
    TRY(write_agent_line(session, user_message_line(text, attachments, conversation)));
    shared.info.last_input_ms = static_cast<std::uint64_t>(base::now_ms_clamped());
    // A session still starting stays starting: the initialize answer moves it on.
    if (shared.info.state == ChatSessionState::Idle) {
      // Only an idle session changes: a message sent while it is Working or NeedsAnswer updates
      // the input time but records no state event.
      shared.info.state = ChatSessionState::Working;
      now_working = true;
    }
  }
  // events_lock is still held from the top, hence the locked variant; info_lock has already been
  // released.
  if (now_working) record_event_locked(shared.events, ChatEvent::state_change(ChatSessionState::Working), false);
  return {};
}

Result<void> chat_session_send(ChatSessionRegistry& registry, std::uint32_t id, std::string text,
                               std::vector<ChatImage> attachments) {
  auto session = TRY(chat_session_get(registry, id));
  // A Codex session sends through its own object, which gets the shared pointer as well; the
  // others take the stream-json line.
  if (session->codex) return session->codex->send(session, std::move(text), std::move(attachments));
  return write_user_message(*session, text, attachments);
}

// Only queues the request: the generated id is not handed back, and nothing here waits for the
// agent's answer.
Result<void> send_control_request(ChatSessionRegistry& registry, std::uint32_t id, const Json& request) {
  auto session = TRY(chat_session_get(registry, id));
  const std::string request_id = next_control_request_id(registry);
  return write_agent_line(*session, control_request_line(request, request_id));
}

}  // namespace zolt::agent_streams
