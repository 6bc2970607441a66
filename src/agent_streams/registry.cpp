/*
 * Looks up a run's stream sessions by id and routes stops to them. A look-up hands out a shared
 * pointer under the registry lock, and the caller then uses the session under its own locks, so it
 * stays alive even if removed meanwhile. Killing and waiting for a child share that child's lock,
 * so its pid is not reaped between the check and the signal.
 */
#include "agent_streams/registry.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>

#include <fmt/format.h>

namespace zolt::agent_streams {

std::string next_control_request_id(ChatSessionRegistry& registry) {
  // fetch_add answers the value before the addition, hence the second + 1: a counter at 0 yields
  // "zolt-1".
  return fmt::format("zolt-{}", registry.control_request_counter.fetch_add(1) + 1);
}

std::shared_ptr<ChatSession> chat_session_insert(ChatSessionRegistry& registry, std::uint32_t id,
                                                 std::shared_ptr<ChatSession> session) {
  std::shared_ptr<ChatSession> old;
  {
    std::lock_guard lock(registry.lock);
    // Indexing creates an empty slot for a new id, so the exchange yields null then and the
    // replaced session otherwise.
    auto& slot = registry.sessions[id];
    old = std::exchange(slot, std::move(session));
  }
  // Handed back after the lock is released, so dropping the last reference does not tear the
  // session down under it.
  return old;
}

std::shared_ptr<ChatSession> chat_session_remove(ChatSessionRegistry& registry, std::uint32_t id) {
  std::lock_guard lock(registry.lock);
  auto found = registry.sessions.find(id);
  if (found == registry.sessions.end()) return nullptr;
  auto session = std::move(found->second);
  registry.sessions.erase(found);
  return session;
}

Result<std::shared_ptr<ChatSession>> chat_session_get(ChatSessionRegistry& registry, std::uint32_t id) {
  std::lock_guard lock(registry.lock);
  auto found = registry.sessions.find(id);
  if (found == registry.sessions.end()) {
    return std::unexpected(AppError::terminal(fmt::format("no agent session {}", id)));
  }
  return found->second;
}

Result<ChatSessionInfo> chat_session_launch_spec(ChatSessionRegistry& registry, std::uint32_t id) {
  auto session = TRY(chat_session_get(registry, id));
  std::lock_guard lock(session->shared->info_lock);
  return session->shared->info;
}

std::vector<ChatSessionInfo> chat_session_infos(ChatSessionRegistry& registry) {
  std::vector<ChatSessionInfo> out;
  {
    std::lock_guard lock(registry.lock);
    out.reserve(registry.sessions.size());
    for (const auto& [id, session] : registry.sessions) {
      std::lock_guard info_lock(session->shared->info_lock);
      out.push_back(session->shared->info);
    }
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  return out;
}

void kill_agent_process(AgentProcess& process) {
  if (process.child) {
    std::lock_guard lock(process.child->lock);
    base::Process& child = process.child->process;
    // Only a child not yet waited for: its pid may already belong to someone else once reaped.
    if (!child.reaped() && child.pid() > 0) {
      if (child.pidfd() >= 0) {
        ::syscall(SYS_pidfd_send_signal, child.pidfd(), SIGKILL, nullptr, 0);
      } else {
        ::kill(child.pid(), SIGKILL);
      }
    }
  }
  // A negative pid addresses the whole process group, reaching descendants still in it even when
  // the child itself was already reaped.
  if (const auto group = process.group.group()) ::kill(-*group, SIGKILL);
}

Result<void> chat_session_stop(ChatSessionRegistry& registry, std::uint32_t id) {
  auto session = TRY(chat_session_get(registry, id));
  if (session->codex) {
    session->codex->stop(session);
    return {};
  }
  std::lock_guard lock(session->process_lock);
  // Empty once the stream reader has taken the process out; the stop then still answers success.
  if (session->process) kill_agent_process(*session->process);
  return {};
}

void chat_sessions_stop_all(ChatSessionRegistry& registry) {
  // The ids are copied first because chat_session_stop takes the registry lock again, and a
  // std::mutex locked twice by one thread can deadlock. A session removed in between only gives an
  // error, which is dropped.
  std::vector<std::uint32_t> ids;
  {
    std::lock_guard lock(registry.lock);
    for (const auto& [id, session] : registry.sessions) ids.push_back(id);
  }
  std::sort(ids.begin(), ids.end());
  for (const auto id : ids) (void)chat_session_stop(registry, id);
}

std::optional<std::int32_t> wait_agent_exit(ChildHandle& child, int poll_ms) {
  while (true) {
    std::optional<base::ExitStatus> status;
    {
      std::lock_guard lock(child.lock);
      status = child.process.try_wait();
    }
    if (status) {
      if (status->signal != 0 || status->code < 0) return std::nullopt;
      return status->code;
    }
    // The lock is free while sleeping, so a stop can kill the child meanwhile.
    timespec left{poll_ms / 1000, static_cast<long>(poll_ms % 1000) * 1000000L};
    // An interrupted nanosleep writes the remaining time into `left`, so the loop finishes the
    // same pause. A poll_ms of 1500 starts as 1 s and 500000000 ns.
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
  }
}

}  // namespace zolt::agent_streams
