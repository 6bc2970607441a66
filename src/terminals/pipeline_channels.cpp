#include "terminals/pipeline_channels.h"

namespace zolt::terminals {

namespace {

// The room the spares hold at most, all together: a batch's worth of a flooding pty's reads (most are
// under a KiB, so a hundred of them or more) goes round whole, while a few of the largest reads' do.
// Kept by count (32) the rest of each batch's chunks were allocated by the reader and freed by the
// receiver, read after read.
constexpr std::size_t kSpareBytes = 128 * 1024;
// A read's chunk: one read and the start of a character held back from the read before.
constexpr std::size_t kSpareCapacity = 16'384 + 4;

}  // namespace

bool ChunkQueue::push(std::string chunk) { return push_chunk(chunk, false); }

bool ChunkQueue::push_and_reuse(std::string& chunk) { return push_chunk(chunk, true); }

bool ChunkQueue::push_chunk(std::string& chunk, bool reuse) {
  std::unique_lock lock(m_mutex);
  if (m_chunks.size() >= m_capacity && !m_receiver_closed) {
    m_sender_waiting = true;
    m_has_room.wait(lock, [&] { return m_chunks.size() < m_capacity || m_receiver_closed; });
    m_sender_waiting = false;
  }
  if (m_receiver_closed) return false;
  m_bytes += chunk.size();
  m_chunks.emplace_back(std::move(chunk), Clock::now());
  chunk.clear();
  if (reuse && !m_spare.empty()) {
    chunk.swap(m_spare.back());
    m_spare.pop_back();
    m_spare_bytes -= chunk.capacity();
  }
  // A receiver collecting a batch is woken once its batch can be complete, not for every chunk.
  if (m_wanted_bytes > 0 && receiver_satisfied()) m_has_chunks.notify_one();
  return true;
}

bool ChunkQueue::receiver_satisfied() const {
  return m_bytes >= m_wanted_bytes || m_chunks.size() >= m_capacity || m_sender_closed;
}

void ChunkQueue::close_sender() {
  std::lock_guard lock(m_mutex);
  m_sender_closed = true;
  m_has_chunks.notify_all();
}

void ChunkQueue::close_receiver() {
  std::lock_guard lock(m_mutex);
  m_receiver_closed = true;
  m_chunks.clear();
  m_spare.clear();
  m_spare_bytes = 0;
  m_bytes = 0;
  m_has_room.notify_all();
}

ChunkQueue::Status ChunkQueue::pop(std::string& out, std::optional<Clock::time_point> deadline,
                                   Clock::time_point* arrived) {
  std::unique_lock lock(m_mutex);
  const auto ready = [&] { return !m_chunks.empty() || m_sender_closed; };
  if (!ready()) {
    // Nothing waits: the output has paused, and the spare storage goes rather than staying with an
    // idle terminal.
    m_spare.clear();
    m_spare_bytes = 0;
    m_wanted_bytes = 1;
    if (deadline) {
      m_has_chunks.wait_until(lock, *deadline, ready);
    } else {
      m_has_chunks.wait(lock, ready);
    }
    m_wanted_bytes = 0;
    if (!ready()) return Status::Timeout;
  }
  if (m_chunks.empty()) return Status::Closed;
  out = std::move(m_chunks.front().first);
  if (arrived) *arrived = m_chunks.front().second;
  m_chunks.pop_front();
  m_bytes -= out.size();
  if (m_sender_waiting) m_has_room.notify_one();
  return Status::Value;
}

ChunkQueue::Status ChunkQueue::collect(std::string& batch, std::size_t limit, Clock::time_point deadline) {
  std::unique_lock lock(m_mutex);
  while (true) {
    if (batch.size() < limit && m_bytes < limit - batch.size() && m_chunks.size() < m_capacity &&
        !m_sender_closed) {
      m_wanted_bytes = limit - batch.size();
      m_has_chunks.wait_until(lock, deadline, [&] { return receiver_satisfied(); });
      m_wanted_bytes = 0;
    }
    const bool took_any = !m_chunks.empty();
    // The batch grows once to what it takes, not chunk by chunk.
    std::size_t taking = batch.size();
    for (auto at = m_chunks.begin(); at != m_chunks.end() && taking < limit; ++at) taking += at->first.size();
    batch.reserve(taking);
    while (batch.size() < limit && !m_chunks.empty()) {
      std::string& chunk = m_chunks.front().first;
      m_bytes -= chunk.size();
      batch += chunk;
      if (chunk.capacity() <= kSpareCapacity && m_spare_bytes + chunk.capacity() <= kSpareBytes) {
        chunk.clear();
        m_spare_bytes += chunk.capacity();
        m_spare.push_back(std::move(chunk));
      }
      m_chunks.pop_front();
    }
    if (took_any && m_sender_waiting) m_has_room.notify_one();
    if (batch.size() >= limit) return Status::Value;
    if (m_sender_closed && m_chunks.empty()) return Status::Closed;
    if (Clock::now() >= deadline) return Status::Timeout;
    // Woken by a full queue: its chunks are taken, and the wait goes on.
  }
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
