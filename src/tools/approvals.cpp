// The rendezvous between a plugin's call that waits for the user and the interface's answer.
#include <chrono>

#include "tools/tool_manager.h"

namespace zolt::tools {

// Room for exactly one answer. The answering side removes the table entry first and fills the slot
// afterwards, so a waiter that finds its entry gone knows an answer is on its way.
struct ToolManager::ApprovalSlot {
  std::mutex lock;
  std::condition_variable filled;
  std::optional<ApprovalAnswer> answer;
};

std::optional<ApprovalAnswer> ToolManager::request_tool_approval(const ApprovalRequest& request) {
  auto slot = std::make_shared<ApprovalSlot>();
  {
    std::lock_guard lock(m_approvals_lock);
    m_pending_approvals[request.id] = slot;
  }
  emit_tool_event("tool-approval", approval_request_json(request));
  const auto deadline = std::chrono::steady_clock::now() + m_approval_timeout;
  {
    std::unique_lock lock(slot->lock);
    if (slot->filled.wait_until(lock, deadline, [&] { return slot->answer.has_value(); })) return slot->answer;
  }
  bool still_pending = false;
  {
    std::lock_guard lock(m_approvals_lock);
    const auto found = m_pending_approvals.find(request.id);
    if (found != m_pending_approvals.end() && found->second == slot) {
      m_pending_approvals.erase(found);
      still_pending = true;
    }
  }
  if (still_pending) {
    emit_tool_event("tool-approval-closed", Json{{"id", request.id}});
    return std::nullopt;
  }
  // The user answered just as the time ran out: the answer is being handed over and is taken, not
  // dropped, since the interface was told it was delivered.
  std::unique_lock lock(slot->lock);
  slot->filled.wait(lock, [&] { return slot->answer.has_value(); });
  return slot->answer;
}

Result<void> ToolManager::answer_tool_approval(std::uint64_t id, ApprovalAnswer answer) {
  std::shared_ptr<ApprovalSlot> slot;
  {
    std::lock_guard lock(m_approvals_lock);
    const auto found = m_pending_approvals.find(id);
    if (found != m_pending_approvals.end()) {
      slot = std::move(found->second);
      m_pending_approvals.erase(found);
    }
  }
  if (!slot) return std::unexpected(AppError::conflict("This request was already answered or has expired."));
  {
    std::lock_guard lock(slot->lock);
    slot->answer = answer;
  }
  slot->filled.notify_all();
  emit_tool_event("tool-approval-closed", Json{{"id", id}});
  return {};
}

}  // namespace zolt::tools
