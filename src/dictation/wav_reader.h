// A small WAV reader for the test recording: PCM 8/16/24/32-bit integers and 32/64-bit floats.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace zolt::dictation {

struct WavSound {
  std::uint16_t channels = 1;
  std::uint32_t sample_rate = 16000;
  std::uint16_t bits = 16;
  bool is_float = false;
  std::vector<float> samples;  // interleaved, in file order, each in -1..1
};

// Reads the bytes of a WAV file. Samples the data chunk does not hold in full read as 0.
std::expected<WavSound, std::string> parse_wav(std::string_view bytes);

// Reads the file at `path` (a regular file of at most 1 GiB).
std::expected<WavSound, std::string> read_wav_file(const std::string& path);

// Interleaved samples to mono: each group of `channels` samples summed in order and divided by
// `channels`; a trailing incomplete group counts too, divided by the full count.
std::vector<float> mix_to_mono(const std::vector<float>& samples, std::uint16_t channels);

}  // namespace zolt::dictation
