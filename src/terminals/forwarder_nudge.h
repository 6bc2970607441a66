// The forwarder's short sleep after an echo-like batch, which makes the scheduler choose again on its
// processor soon after it has woken the main loop there.
#pragma once

#include <chrono>
#include <cstddef>

#include "terminals/output_text.h"

namespace zolt::terminals {

// The forwarder hands a batch to the page queue, which wakes the window's main loop, and the kernel
// often queues that wake-up on the forwarder's own processor. When the forwarder then sleeps, the
// scheduler chooses between this program's share of the processor and the other sessions' there, and
// the program has just spent its share on the forwarder's work: a flooding program's session gets the
// processor for the whole of its turn, until the next tick (up to 4 ms), and the main loop waits
// behind it. Sleeping this long first and waking again makes the scheduler choose once more, when the
// program's share is due: the main loop runs then.
inline constexpr auto kForwarderNudge = std::chrono::microseconds(20);

// Whether the forwarder sleeps `kForwarderNudge` after a batch of `batch_bytes`: after a batch that
// did not fill and answers input (it came within 400 ms of a key or a resize: an echo, a prompt),
// while its terminal is not flooding. Output long after the last key is nobody's echo, and on a
// processor-starved machine a slow flood comes in batches that do not fill: a wake-up after each of
// those cost the flood its pace (an extra wait for a processor every 8 ms).
inline bool nudges_after_batch(std::size_t batch_bytes, bool flooding, bool answers_input) {
  return answers_input && !flooding && batch_bytes < kBatchBytes;
}

}  // namespace zolt::terminals
