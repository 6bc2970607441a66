// The two reader threads of a Claude Code session: standard output (messages, the first user message,
// the end of the session) and standard error.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "agent_streams/claude_session.h"
#include "agent_streams/detail/line_splitter.h"
#include "agent_streams/detail/text.h"
#include "agent_streams/error_line.h"
#include "agent_streams/session_events.h"
#include "base/time.h"
#include "base/unicode.h"

namespace zolt::agent_streams {

namespace {

constexpr std::size_t kOutputBuffer = 262144;
constexpr std::size_t kOutputLineLimit = 33554432;
constexpr std::size_t kErrorBuffer = 8192;
// Longer stderr lines are handed on in pieces: nothing past the event allowance is kept anyway.
constexpr std::size_t kErrorLineLimit = 65536;
constexpr std::uint64_t kErrorEventBytes = 65536;
// Once the agent itself has exited, output still arriving is read until the pipe has been quiet this
// long: a background child that inherited the pipe must not keep the session open for ever.
constexpr int kQuietAfterExitMs = 1000;

// The first message of a launch: sent once, as soon as the agent has answered its initialize request.
void send_initial_prompt(ChatSession& session, const std::string& prompt) {
  ChatSessionShared& shared = *session.shared;
  std::optional<std::string> conversation;
  {
    std::lock_guard lock(shared.info_lock);
    conversation = shared.info.conversation_id;
  }
  // A failure is dropped: the session goes on, and the process's end will say why.
  (void)write_agent_line(session, user_message_line(prompt, {}, conversation.value_or("")));
  std::lock_guard lock(shared.info_lock);
  shared.info.last_input_ms = static_cast<std::uint64_t>(base::now_ms_clamped());
}

void handle_output_line(ChatSession& session, std::string_view raw, std::string_view init_request_id,
                        std::optional<std::string>& initial_prompt) {
  std::string line = detail::lossy_trimmed(raw);
  if (line.empty()) return;
  Json message = Json::parse(line, nullptr, false);
  if (message.is_discarded()) {
    chat_session_record(*session.shared, ChatEvent::stderr_text(std::move(line) + "\n"), true);
    return;
  }
  const bool initialized = handle_stream_message(*session.shared, std::move(message), init_request_id);
  if (initialized && initial_prompt) {
    const std::string prompt = std::move(*initial_prompt);
    initial_prompt.reset();
    send_initial_prompt(session, prompt);
  }
}

}  // namespace

void read_stream_output(std::shared_ptr<ChatSession> session, base::UniqueFd stdout_fd,
                        std::shared_ptr<ChildHandle> child, std::string init_request_id,
                        std::optional<std::string> initial_prompt, int exit_poll_ms) {
  ::fcntl(stdout_fd.get(), F_SETFL, ::fcntl(stdout_fd.get(), F_GETFL) | O_NONBLOCK);
  detail::LineSplitter splitter(kOutputLineLimit);
  const auto on_line = [&](const std::string& line) {
    handle_output_line(*session, line, init_request_id, initial_prompt);
  };
  std::string buffer(kOutputBuffer, '\0');
  // The pidfd stays valid as long as `child` is held; it tells when the agent itself has gone.
  pollfd entries[2] = {{stdout_fd.get(), POLLIN, 0}, {child->process.pidfd(), POLLIN, 0}};
  bool exited = false;
  while (true) {
    const int ready = ::poll(entries, 2, exited ? kQuietAfterExitMs : -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready == 0) break;  // quiet since the agent exited
    if (entries[1].fd >= 0 && entries[1].revents != 0) {
      exited = true;
      entries[1].fd = -1;
    }
    if (entries[0].revents == 0) continue;
    const ssize_t got = ::read(stdout_fd.get(), buffer.data(), buffer.size());
    if (got > 0) {
      splitter.feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)), on_line);
      continue;
    }
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    break;  // the end of the output, or a read error
  }
  splitter.finish(on_line);
  stdout_fd.reset();

  const std::optional<std::int32_t> code = wait_agent_exit(*child, exit_poll_ms);

  std::optional<AgentProcess> process;
  {
    std::lock_guard lock(session->process_lock);
    process = std::exchange(session->process, std::nullopt);
  }
  // Dropping it closes the input and, with an armed guard, kills what is left of the agent's group.
  process.reset();
  {
    std::lock_guard lock(session->shared->pending_lock);
    session->shared->pending.clear();
  }
  chat_session_end(*session->shared, code);
}

void read_stream_errors(ChatSessionShared& shared, base::UniqueFd stderr_fd) {
  detail::LineSplitter splitter(kErrorLineLimit);
  const auto on_line = [&](const std::string& raw) {
    // Bytes that are not UTF-8 are shown replaced; the rest of the output is still read to its end.
    std::string text = base::lossy_utf8(raw);
    const std::string trimmed = detail::lossy_trimmed(text);
    std::uint64_t count = 0;
    {
      std::lock_guard lock(shared.events_lock);
      shared.events.stderr_bytes += raw.size();
      if (!trimmed.empty()) {
        shared.events.stderr_last_line = detail::first_characters(trimmed, kErrorLineCharacters);
        auto& recent = shared.events.stderr_recent;
        if (recent.size() == kRecentErrorLines) recent.erase(recent.begin());
        recent.push_back(shared.events.stderr_last_line);
      }
      count = shared.events.stderr_bytes;
    }
    if (count <= kErrorEventBytes) chat_session_record(shared, ChatEvent::stderr_text(std::move(text)), true);
  };
  char buffer[kErrorBuffer];
  while (true) {
    const ssize_t got = ::read(stderr_fd.get(), buffer, sizeof buffer);
    if (got > 0) {
      splitter.feed(std::string_view(buffer, static_cast<std::size_t>(got)), on_line);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    break;
  }
  splitter.finish(on_line);
}

}  // namespace zolt::agent_streams
