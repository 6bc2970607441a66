#include "lsp/lsp_session.h"

#include <fmt/format.h>
#include <signal.h>

#include <algorithm>

#include "lsp/framed_message.h"
#include "lsp/lsp_trace.h"

namespace zolt::lsp {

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

// Puts complete frames on the session's input queue as one entry, within the queued-bytes limit;
// `holding` makes the entry hold back everything behind it.
Result<void> queue_frames(LspRegistry& registry, LspSession& session, std::uint32_t number, std::string frames,
                          bool holding = false) {
  const std::size_t size = frames.size();
  const std::size_t total = session.queued_bytes->fetch_add(size) + size;
  if (total > registry.limits.max_queued_bytes) {
    session.queued_bytes->fetch_sub(size);
    return std::unexpected(AppError::conflict(
        fmt::format("Language server session {} is not reading its input ({} MB are waiting). Restart it.", number,
                    registry.limits.max_queued_bytes / (1024 * 1024))));
  }
  const bool pushed = holding ? session.input->push_holding(std::move(frames)) : session.input->push(std::move(frames));
  if (!pushed) {
    session.queued_bytes->fetch_sub(size);
    return std::unexpected(
        AppError::conflict(fmt::format("Language server session {} no longer accepts input.", number)));
  }
  return {};
}

// The id of an initialize request, or nothing.
std::optional<Json> initialize_request_id(std::string_view message) {
  const Json value = Json::parse(message, nullptr, false);
  if (!value.is_object() || value.value("method", Json()) != "initialize") return std::nullopt;
  const auto id = value.find("id");
  if (id == value.end() || !(id->is_number_integer() || id->is_string())) return std::nullopt;
  return *id;
}

// Queues the messages, in order, as one entry; the session's very first message, when it is an
// initialize request, goes as its own entry that holds the rest.
Result<void> queue_messages(LspRegistry& registry, LspSession& session, std::uint32_t number,
                            const std::vector<std::string_view>& messages) {
  if (messages.empty()) return {};
  std::size_t first = 0;
  if (!session.input_begun.exchange(true)) {
    if (auto id = initialize_request_id(messages.front())) {
      {
        std::lock_guard lock(session.initialize_lock);
        session.initialize_id = std::move(*id);
      }
      session.awaiting_initialize = true;
      if (lsp_trace_on()) lsp_trace(number, "queued", messages.front());
      if (auto queued = queue_frames(registry, session, number, frame_message(messages.front()), true); !queued) {
        session.awaiting_initialize = false;
        return queued;
      }
      first = 1;
    }
  }
  if (first == messages.size()) return {};
  std::string frames;
  for (std::size_t i = first; i < messages.size(); ++i) {
    if (lsp_trace_on()) lsp_trace(number, "queued", messages[i]);
    frames += frame_message(messages[i]);
  }
  return queue_frames(registry, session, number, std::move(frames));
}

Result<void> queue_strings(LspRegistry& registry, LspSession& session, std::uint32_t number,
                           const std::vector<std::string>& messages) {
  return queue_messages(registry, session, number, std::vector<std::string_view>(messages.begin(), messages.end()));
}

AppError unknown_session(std::uint32_t number) {
  return AppError::not_found(fmt::format("language server session {}", number));
}

AppError too_large() {
  return AppError::invalid_input("language server message too large");
}

}  // namespace

Result<void> lsp_send(LspRegistry& registry, std::uint32_t number, std::string_view message) {
  if (message.size() > kMaxLspSendBytes) return std::unexpected(too_large());
  const auto session = lsp_find(registry, number);
  if (!session) return std::unexpected(unknown_session(number));
  return queue_messages(registry, *session, number, {message});
}

Result<void> lsp_send_many(LspRegistry& registry, std::uint32_t number, const std::vector<std::string>& messages,
                           std::optional<std::uint64_t> order) {
  const bool fits = std::ranges::all_of(messages, [](const auto& m) { return m.size() <= kMaxLspSendBytes; });
  if (!fits && !order) return std::unexpected(too_large());
  const auto session = lsp_find(registry, number);
  if (!session) return std::unexpected(unknown_session(number));
  if (!order) return queue_strings(registry, *session, number, messages);

  // A refused call still takes its number, or the calls behind it would wait for it.
  static const std::vector<std::string> kNothing;
  const auto& sent = fits ? messages : kNothing;
  std::lock_guard lock(session->order_lock);
  if (*order < session->next_send || session->early_sends.contains(*order)) {
    return std::unexpected(AppError::invalid_input(fmt::format("send number {} was already used", *order)));
  }
  Result<void> result;
  if (!fits) result = std::unexpected(too_large());
  if (*order > session->next_send) {
    session->early_sends.emplace(*order, sent);
    if (session->early_sends.size() <= kMaxEarlySends) return result;
    // The missing call is not coming (its page went, or it failed on the way): the waiting ones go.
    session->next_send = session->early_sends.begin()->first;
  } else {
    if (fits) result = queue_strings(registry, *session, number, sent);
    ++session->next_send;
  }
  // Calls that came early go now, as far as the numbers follow on; a failure there has no caller
  // left to tell and is only traced.
  for (auto next = session->early_sends.begin();
       next != session->early_sends.end() && next->first == session->next_send;
       next = session->early_sends.erase(next)) {
    if (auto queued = queue_strings(registry, *session, number, next->second); !queued) {
      lsp_trace(number, "dropped", app_error_message(queued.error()));
    }
    ++session->next_send;
  }
  return result;
}

void lsp_note_answer(LspSession& session, std::string_view message) {
  if (!session.awaiting_initialize.load()) return;
  const Json value = Json::parse(message, nullptr, false);
  if (!value.is_object() || value.contains("method")) return;
  const auto id = value.find("id");
  if (id == value.end()) return;
  {
    std::lock_guard lock(session.initialize_lock);
    if (*id != session.initialize_id) return;
  }
  lsp_release_input(session);
}

void lsp_release_input(LspSession& session) {
  session.awaiting_initialize = false;
  session.input->release();
}

void lsp_kill(LspSession& session) {
  // Only while the server is uncollected: it then still holds its pid and its group's id, so neither
  // signal can reach a process that took them over.
  std::lock_guard lock(session.child_lock);
  if (!session.child || session.child->reaped()) return;
  if (session.process_group) ::kill(-*session.process_group, SIGKILL);
  // The group, the tree below the server and its cgroup: what left its group ends too.
  session.child->kill_group(SIGKILL);
}

void lsp_stop(LspRegistry& registry, std::uint32_t number) {
  if (const auto session = lsp_find(registry, number)) lsp_kill(*session);
}

void lsp_stop_all(LspRegistry& registry) {
  std::vector<std::shared_ptr<LspSession>> sessions;
  {
    std::lock_guard lock(registry.lock);
    for (const auto& [number, session] : registry.sessions) sessions.push_back(session);
  }
  for (const auto& session : sessions) lsp_kill(*session);
}

std::vector<pid_t> lsp_process_groups(LspRegistry& registry) {
  std::vector<std::shared_ptr<LspSession>> sessions;
  {
    std::lock_guard lock(registry.lock);
    for (const auto& [number, session] : registry.sessions) sessions.push_back(session);
  }
  std::vector<pid_t> groups;
  for (const auto& session : sessions) {
    std::lock_guard lock(session->child_lock);
    if (session->process_group && session->child && !session->child->reaped()) groups.push_back(*session->process_group);
  }
  return groups;
}

std::vector<std::uint32_t> lsp_session_numbers(LspRegistry& registry) {
  std::lock_guard lock(registry.lock);
  std::vector<std::uint32_t> numbers;
  for (const auto& [number, session] : registry.sessions) numbers.push_back(number);
  return numbers;
}

}  // namespace zolt::lsp
