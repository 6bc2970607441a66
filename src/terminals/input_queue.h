// InputQueue: what has been typed into one terminal and not yet taken by its program, written out by
// the terminal's own writer thread so that no caller ever waits on the pty.
#pragma once

#include <cstddef>

#include "base/write_queue.h"

namespace zolt::terminals {

// Generous enough for a paste of several MiB into a program that reads; a program that reads nothing
// fills it and further input is refused rather than held.
inline constexpr std::size_t kInputQueueBytes = 16u << 20;

// The queue owns the pty master; a keystroke with nothing waiting goes straight out.
class InputQueue : public base::WriteQueue {
 public:
  InputQueue(base::UniqueFd fd, std::size_t capacity) : WriteQueue(std::move(fd), capacity, Peer::Pty) {}
};

// What a terminal's handles hold: the queue stays open for as long as any copy of the handles lives,
// and dropping the last copy (the terminal ended or was removed) closes it at once.
using InputHandle = base::WriteQueueHandle<InputQueue>;

}  // namespace zolt::terminals
