// The queue of outgoing frames between the commands that send and the one thread that writes.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace zolt::editor_services {

class FrameQueue {
 public:
  // False once the queue is closed.
  bool push(std::string frame);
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
  bool m_closed = false;
  bool m_finished = false;
};

}  // namespace zolt::editor_services
