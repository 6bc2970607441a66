/*
 * Passes frames in order from the pushing threads to the writer under one mutex, with m_changed
 * waking the writer. A hold lets the holding frame itself out and then blocks pop until release;
 * close ends that wait at once, while finish still honours the hold.
 */
#include "lsp/frame_queue.h"

#include <utility>

namespace zolt::lsp {

bool FrameQueue::push(std::string frame) {
  {
    std::lock_guard lock(m_mutex);
    if (m_closed || m_finished) return false;
    m_frames.push_back(std::move(frame));
  }
  m_changed.notify_one();
  return true;
}

bool FrameQueue::push_holding(std::string frame) {
  {
    std::lock_guard lock(m_mutex);
    if (m_closed || m_finished) return false;
    // The frame's own position, counted from the first ever pushed: with 3 taken and 2 waiting it
    // is 5, so pop blocks once 6 are taken.
    m_hold_at = m_popped + m_frames.size();
    m_frames.push_back(std::move(frame));
  }
  m_changed.notify_one();
  return true;
}

void FrameQueue::release() {
  {
    std::lock_guard lock(m_mutex);
    m_hold_at.reset();
  }
  m_changed.notify_all();
}

std::optional<std::string> FrameQueue::pop() {
  std::unique_lock lock(m_mutex);
  const auto held = [&] { return m_hold_at && m_popped > *m_hold_at; };
  m_changed.wait(lock, [&] { return m_closed || (!held() && (m_finished || !m_frames.empty())); });
  if (m_closed || m_frames.empty()) return std::nullopt;
  std::string frame = std::move(m_frames.front());
  m_frames.pop_front();
  ++m_popped;
  return frame;
}

void FrameQueue::close() {
  {
    std::lock_guard lock(m_mutex);
    m_closed = true;
    m_frames.clear();
  }
  m_changed.notify_all();
}

void FrameQueue::finish() {
  {
    std::lock_guard lock(m_mutex);
    m_finished = true;
  }
  m_changed.notify_all();
}

bool FrameQueue::closed() const {
  std::lock_guard lock(m_mutex);
  return m_closed;
}

}  // namespace zolt::lsp
