/*
 * Finds language server sessions by number, queues framed messages for their input and kills their
 * processes. Both send functions check sizes, look up the session and give one string of frames to
 * queue_frames, which counts it against the limit before pushing it. The registry lock covers only
 * access to the session map; the shared pointers taken under it keep sessions alive after it is
 * released.
 */
#include "editor_services/lsp_session.h"

#include <fmt/format.h>
#include <signal.h>

#include "editor_services/framed_message.h"
#include "editor_services/lsp_trace.h"

namespace zolt::editor_services {

LspSession::~LspSession() {
  // The input writer stops once nobody can send any more, and closes the server's input.
  input->close();
}

std::shared_ptr<LspSession> lsp_find(LspRegistry& registry, std::uint32_t number) {
  std::lock_guard lock(registry.lock);
  const auto found = registry.sessions.find(number);
  return found == registry.sessions.end() ? nullptr : found->second;
}

namespace {

// Puts complete frames on the session's input queue as one entry, within the queued-bytes limit.
Result<void> queue_frames(LspRegistry& registry, LspSession& session, std::uint32_t number, std::string frames) {
  const std::size_t size = frames.size();
  // Adding before checking reserves the bytes in one atomic step, so two senders cannot both claim
  // the same room. With a limit of 100 and 90 waiting, 20 more make 110, so the 20 are taken back
  // and the send fails.
  const std::size_t total = session.queued_bytes->fetch_add(size) + size;
  if (total > registry.limits.max_queued_bytes) {
    session.queued_bytes->fetch_sub(size);
    return std::unexpected(AppError::conflict(
        fmt::format("Language server session {} is not reading its input ({} MB are waiting). Restart it.", number,
                    registry.limits.max_queued_bytes / (1024 * 1024))));
  }
  if (!session.input->push(std::move(frames))) {
    // The closed queue did not take the frames, so their reservation is undone.
    session.queued_bytes->fetch_sub(size);
    return std::unexpected(
        AppError::conflict(fmt::format("Language server session {} no longer accepts input.", number)));
  }
  return {};
}

AppError unknown_session(std::uint32_t number) {
  return AppError::not_found(fmt::format("language server session {}", number));
}

AppError too_large() {
  return AppError::invalid_input("language server message too large");
}

}  // namespace

// Success means that the message was queued, not that the server has read it.
Result<void> lsp_send(LspRegistry& registry, std::uint32_t number, std::string_view message) {
  if (message.size() > kMaxLspSendBytes) return std::unexpected(too_large());
  const auto session = lsp_find(registry, number);
  if (!session) return std::unexpected(unknown_session(number));
  if (lsp_trace_on()) lsp_trace(number, "queued", message);
  return queue_frames(registry, *session, number, frame_message(message));
}

// Sizes are checked before anything is queued and the frames go in as one entry, so a batch is
// accepted or refused whole and no other sender's message lands inside it.
Result<void> lsp_send_many(LspRegistry& registry, std::uint32_t number, const std::vector<std::string>& messages) {
  std::size_t bytes = 0;
  for (const auto& message : messages) {
    if (message.size() > kMaxLspSendBytes) return std::unexpected(too_large());
    // The 32 covers the frame header: 20 fixed characters leave room for 12 digits.
    bytes += message.size() + 32;
  }
  const auto session = lsp_find(registry, number);
  if (!session) return std::unexpected(unknown_session(number));
  // An empty list still needs a known session, but puts no empty entry on the queue.
  if (messages.empty()) return {};
  std::string frames;
  frames.reserve(bytes);
  for (const auto& message : messages) {
    if (lsp_trace_on()) lsp_trace(number, "queued", message);
    frames += "Content-Length: " + std::to_string(message.size()) + "\r\n\r\n";
    frames += message;
  }
  return queue_frames(registry, *session, number, std::move(frames));
}

void lsp_kill(LspSession& session) {
  // Only while the server is uncollected: it then still holds its pid and its group's id, so neither
  // signal can reach a process that took them over.
  std::lock_guard lock(session.child_lock);
  if (!session.child || session.child->reaped()) return;
  // A negative id signals the whole process group, which reaches helpers the server started in it;
  // the direct kill also covers a session without a group.
  if (session.process_group) ::kill(-*session.process_group, SIGKILL);
  ::kill(session.child->pid(), SIGKILL);
}

void lsp_stop(LspRegistry& registry, std::uint32_t number) {
  if (const auto session = lsp_find(registry, number)) lsp_kill(*session);
}

void lsp_stop_all(LspRegistry& registry) {
  // The pointers are copied so that the kills run without the registry lock, and this function
  // does not hold it while taking a child lock.
  std::vector<std::shared_ptr<LspSession>> sessions;
  {
    std::lock_guard lock(registry.lock);
    for (const auto& [number, session] : registry.sessions) sessions.push_back(session);
  }
  for (const auto& session : sessions) lsp_kill(*session);
}

// The list is a snapshot: a session may be gone by the time its number is used.
std::vector<std::uint32_t> lsp_session_numbers(LspRegistry& registry) {
  std::lock_guard lock(registry.lock);
  std::vector<std::uint32_t> numbers;
  for (const auto& [number, session] : registry.sessions) numbers.push_back(number);
  return numbers;
}

}  // namespace zolt::editor_services
