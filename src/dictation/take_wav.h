// A take's recording made into what the speech service receives: a 16 kHz, 16-bit mono PCM WAV.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "dictation/capture.h"

namespace zolt::dictation {

enum class NoWavReason {
  TooShort,     // nothing recorded, or under 0.2 s
  Silent,       // the peak stayed below 0.005
  NoRecorder,   // the recorder did not hand the recording over in time
};

struct TakeWav {
  std::string bytes;
  double seconds = 0;
};

using WavAnswer = std::variant<TakeWav, NoWavReason>;

inline constexpr std::uint32_t kWavRate = 16000;

// Refuses short or silent recordings, converts to 16 kHz, raises quiet takes and writes the WAV.
// Writes one line to the dictation log.
WavAnswer wav_from_recording(const CapturedAudio& audio);

// The samples at 16 kHz by linear interpolation (rates below 8000 count as 8000).
std::vector<float> resample_to_16k(const std::vector<float>& samples, std::uint32_t rate);

// The 44-byte header and the samples, clamped and truncated to 16 bits.
std::string encode_wav_16k(const std::vector<float>& samples);

// Stops the microphone thread's take and turns its recording into the WAV.
WavAnswer take_to_wav(const MicHandle& mic, std::chrono::milliseconds wait = std::chrono::seconds(6));

}  // namespace zolt::dictation
