// The queue of outgoing frames between the commands that send and the one thread that writes.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace zolt::lsp {

class FrameQueue {
 public:
  // False once the queue is closed.
  bool push(std::string frame);
  // Pushes `frame` and holds every frame behind it until `release`: a request whose answer must come
  // before anything else may be written. A release that comes first leaves nothing held.
  bool push_holding(std::string frame);
  void release();
  // The next frame; waits while the queue is empty and open; nothing once it is closed.
  std::optional<std::string> pop();
  // Wakes the waiting writer; frames still queued are dropped.
  void close();
  // Takes no more frames, but lets the writer take those already queued before `pop` answers nothing.
  void finish();
  bool closed() const;

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<std::string> m_frames;
  // Frames taken so far, and the push position of the holding frame while it holds.
  std::size_t m_popped = 0;
  std::optional<std::size_t> m_hold_at;
  bool m_closed = false;
  bool m_finished = false;
};

}  // namespace zolt::lsp
