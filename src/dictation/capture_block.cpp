/*
 * Turns a raw block into mono floats: the format picks the sample type, the matching to_float
 * scales each sample, and append_frames averages each frame into the take buffer. The level is
 * replaced with every converted block, so it shows the latest block's peak, not the take's.
 */
#include "dictation/capture_block.h"

#include <algorithm>
#include <cmath>

namespace zolt::dictation {

namespace {

template <typename T>
float to_float(T value);
template <>
float to_float(float value) { return value; }
// Dividing by the size of the negative range maps -32768 to -1.0 and 32767 to just under 1.0.
template <>
float to_float(std::int16_t value) { return static_cast<float>(value) / 32768.0f; }
template <>
float to_float(std::int32_t value) { return static_cast<float>(static_cast<double>(value) / 2147483648.0); }
template <>
float to_float(std::int8_t value) { return static_cast<float>(value) / 128.0f; }
// Unsigned samples have their silence at mid-range, so it is subtracted first; with 8 bits, 0
// gives -1.0, 128 gives 0 and 255 gives about 0.992.
template <>
float to_float(std::uint16_t value) { return (static_cast<float>(value) - 32768.0f) / 32768.0f; }
template <>
float to_float(std::uint8_t value) { return (static_cast<float>(value) - 128.0f) / 128.0f; }

template <typename T>
void append_frames(const T* samples, std::size_t count, std::uint16_t channels, TakeBuffer& buffer,
                   AtomicLevel& level) {
  // Zero channels would make the division below undefined.
  channels = std::max<std::uint16_t>(channels, 1);
  const std::size_t frames = count / channels;  // a trailing incomplete frame is ignored
  float peak = 0;
  // Held for the whole block, so a stop takes either all of a block or none of it.
  std::lock_guard lock(buffer.lock);
  for (std::size_t frame = 0; frame < frames; ++frame) {
    float sum = 0;
    for (std::size_t c = 0; c < channels; ++c) sum += to_float(samples[frame * channels + c]);
    const float mono = sum / static_cast<float>(channels);
    buffer.samples.push_back(mono);
    // The peak is that of the average: a stereo frame of 0.8 and -0.8 counts as 0.
    peak = std::max(peak, std::fabs(mono));
  }
  level.store(peak);
}

}  // namespace

void capture_block(SampleFormat format, const void* samples, std::size_t count, std::uint16_t channels,
                   TakeBuffer& buffer, AtomicLevel& level) {
  switch (format) {
    case SampleFormat::F32: return append_frames(static_cast<const float*>(samples), count, channels, buffer, level);
    case SampleFormat::I16:
      return append_frames(static_cast<const std::int16_t*>(samples), count, channels, buffer, level);
    case SampleFormat::I32:
      return append_frames(static_cast<const std::int32_t*>(samples), count, channels, buffer, level);
    case SampleFormat::I8:
      return append_frames(static_cast<const std::int8_t*>(samples), count, channels, buffer, level);
    case SampleFormat::U16:
      return append_frames(static_cast<const std::uint16_t*>(samples), count, channels, buffer, level);
    case SampleFormat::U8:
      return append_frames(static_cast<const std::uint8_t*>(samples), count, channels, buffer, level);
    default: return;  // refused when the stream is built
  }
}

}  // namespace zolt::dictation
