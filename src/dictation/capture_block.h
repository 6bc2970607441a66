// One block of captured samples made mono and added to the take: each frame's channels converted to
// floats and averaged, and the block's peak published as the level.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "dictation/alsa_input.h"
#include "dictation/capture.h"

namespace zolt::dictation {

// The take buffer shared by the microphone thread and the running source.
struct TakeBuffer {
  std::mutex lock;
  std::vector<float> samples;
};

// Appends the block's whole frames to the buffer and stores their peak in `level` (0 when the block
// held no whole frame). `count` is the number of samples (not frames) in the block.
void capture_block(SampleFormat format, const void* samples, std::size_t count, std::uint16_t channels,
                   TakeBuffer& buffer, AtomicLevel& level);

}  // namespace zolt::dictation
