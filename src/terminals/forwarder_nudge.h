// Two short wake-ups of a quiet terminal's own threads that make the scheduler choose again on their
// processor, where a thread on an echo's way may be queued behind a flooding session's turn.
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
//
// The same holds for the forwarder's own wake-up at the end of its 8 ms window: woken by its timer on
// the processor where a flooding session runs, it can wait there until the tick. So the reader, which
// usually sleeps on that processor too (it woke the forwarder for the batch's first chunk), wakes once
// this long after the window of the batch it last fed closes.
inline constexpr auto kForwarderNudge = std::chrono::microseconds(20);

// Whether the forwarder sleeps `kForwarderNudge` after a batch of `batch_bytes`: after a batch that
// did not fill (an echo, a prompt, an agent's redraw), while its terminal is not flooding. A flooding
// terminal's batches are full and its threads run at the background priority: nobody waits on them.
inline bool nudges_after_batch(std::size_t batch_bytes, bool flooding) {
  return !flooding && batch_bytes < kBatchBytes;
}

}  // namespace zolt::terminals
