#include "terminals/pipeline_channels.h"

namespace zolt::terminals {

bool ChunkQueue::push(std::string chunk) {
  std::unique_lock lock(m_mutex);
  m_changed.wait(lock, [&] { return m_chunks.size() < m_capacity || m_receiver_closed; });
  if (m_receiver_closed) return false;
  m_chunks.emplace_back(std::move(chunk), Clock::now());
  m_changed.notify_all();
  return true;
}

void ChunkQueue::close_sender() {
  std::lock_guard lock(m_mutex);
  m_sender_closed = true;
  m_changed.notify_all();
}

void ChunkQueue::close_receiver() {
  std::lock_guard lock(m_mutex);
  m_receiver_closed = true;
  m_chunks.clear();
  m_changed.notify_all();
}

ChunkQueue::Status ChunkQueue::pop(std::string& out, std::optional<Clock::time_point> deadline,
                                   Clock::time_point* arrived) {
  std::unique_lock lock(m_mutex);
  const auto ready = [&] { return !m_chunks.empty() || m_sender_closed; };
  if (deadline) {
    if (!m_changed.wait_until(lock, *deadline, ready)) return Status::Timeout;
  } else {
    m_changed.wait(lock, ready);
  }
  if (m_chunks.empty()) return Status::Closed;
  out = std::move(m_chunks.front().first);
  if (arrived) *arrived = m_chunks.front().second;
  m_chunks.pop_front();
  m_changed.notify_all();
  return Status::Value;
}

void ExitSlot::send(std::optional<std::uint32_t> code) {
  std::lock_guard lock(m_mutex);
  if (!m_code) m_code = code;
  m_changed.notify_all();
}

void ExitSlot::close() {
  std::lock_guard lock(m_mutex);
  m_closed = true;
  m_changed.notify_all();
}

std::optional<std::uint32_t> ExitSlot::wait_for(std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_mutex);
  m_changed.wait_for(lock, timeout, [&] { return m_code.has_value() || m_closed; });
  return m_code ? *m_code : std::nullopt;
}

void Latch::set() {
  std::lock_guard lock(m_mutex);
  m_set = true;
  m_changed.notify_all();
}

void Latch::wait() {
  std::unique_lock lock(m_mutex);
  m_changed.wait(lock, [&] { return m_set; });
}

}  // namespace zolt::terminals
