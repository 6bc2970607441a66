/*
 * Fetches a stopped take from the microphone thread and makes a WAV of it, or says why there is
 * none. take_to_wav sends the stop command with a promise for the recording and waits a limited
 * time; wav_from_recording then checks the length, resamples, measures the peak, raises quiet
 * sound and encodes. The length comes first, so a take that is too short is never resampled, and
 * the peak is measured on the same samples that the gain changes.
 */
#include "dictation/take_wav.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "dictation/dictation_log.h"

namespace zolt::dictation {

namespace {

constexpr double kShortestTake = 0.2;
constexpr float kSilence = 0.005f;
constexpr float kQuiet = 0.5f;
constexpr float kGainTarget = 0.9f;
constexpr float kGainCap = 40.0f;

// Overwrites four bytes, lowest first, so the string must already reach past them.
void put_u32(std::string& out, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

void append_u16(std::string& out, std::uint16_t value) {
  out.push_back(static_cast<char>(value & 0xff));
  out.push_back(static_cast<char>(value >> 8));
}

void append_u32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

}  // namespace

std::vector<float> resample_to_16k(const std::vector<float>& samples, std::uint32_t rate) {
  // The lower limit also keeps a rate of zero out of the division below.
  rate = std::max<std::uint32_t>(rate, 8000);
  const std::size_t n = samples.size();
  if (rate == kWavRate || n == 0) return samples;
  const double q = static_cast<double>(kWavRate) / rate;
  // At 8000 Hz q is 2, so 3 samples become 6. Output 3 lies at 1.5, halfway between samples 1 and
  // 2; output 5 lies at 2.5, where i1 is held at 2 and the last sample repeats.
  const auto count = static_cast<std::size_t>(std::floor(static_cast<double>(n) * q));
  std::vector<float> out;
  out.reserve(count);
  for (std::size_t j = 0; j < count; ++j) {
    const double p = static_cast<double>(j) / q;
    const std::size_t i0 = std::min(static_cast<std::size_t>(std::floor(p)), n - 1);
    const std::size_t i1 = std::min(i0 + 1, n - 1);
    const auto f = static_cast<float>(p - static_cast<double>(i0));
    out.push_back((1.0f - f) * samples[i0] + f * samples[i1]);
  }
  return out;
}

std::string encode_wav_16k(const std::vector<float>& samples) {
  std::string out;
  out.reserve(44 + 2 * samples.size());
  out += "RIFF";
  append_u32(out, 0);  // filled in below
  out += "WAVEfmt ";
  append_u32(out, 16);
  append_u16(out, 1);  // PCM
  append_u16(out, 1);  // mono
  append_u32(out, kWavRate);
  // Bytes per second, 32000; then come the bytes per sample, 2, and the bits per sample, 16.
  append_u32(out, kWavRate * 2);
  append_u16(out, 2);
  append_u16(out, 16);
  out += "data";
  append_u32(out, 0);
  for (const float sample : samples) {
    // Clamping first keeps the conversion in range: 1.0 gives 32767, and 0.5 gives 16383.5, cut to
    // 16383.
    float scaled = std::clamp(sample, -1.0f, 1.0f) * 32767.0f;
    scaled = std::clamp(scaled, -32768.0f, 32767.0f);
    const auto value = static_cast<std::int16_t>(scaled);  // truncation toward zero
    append_u16(out, static_cast<std::uint16_t>(value));
  }
  const auto data_size = static_cast<std::uint32_t>(2 * samples.size());
  // The RIFF size leaves out its own first 8 bytes: one second has 32000 data bytes, so 32036 is
  // written.
  put_u32(out, 4, 36 + data_size);
  put_u32(out, 40, data_size);
  return out;
}

WavAnswer wav_from_recording(const CapturedAudio& audio) {
  const std::uint32_t rate = std::max<std::uint32_t>(audio.sample_rate, 8000);
  const double seconds = static_cast<double>(audio.samples.size()) / rate;
  if (seconds < kShortestTake) {
    dictation_log(fmt::format("take: {:.2f}s, too short", seconds));
    return NoWavReason::TooShort;
  }
  std::vector<float> samples = resample_to_16k(audio.samples, rate);
  float peak = 0;
  for (const float sample : samples) peak = std::max(peak, std::fabs(sample));
  // A peak of exactly 0.005 passes. This check also keeps zero from being the divisor of the gain.
  if (!(peak >= kSilence)) {
    dictation_log(fmt::format("take: {:.1f}s peak={:.4f} \u2014 SILENT (below {}), not sent", seconds,
                              static_cast<double>(peak), static_cast<double>(kSilence)));
    return NoWavReason::Silent;
  }
  dictation_log(fmt::format("take: {:.1f}s peak={:.4f}", seconds, static_cast<double>(peak)));
  if (peak < kQuiet) {
    // A peak of 0.3 gets gain 3 and reaches 0.9; a peak of 0.01 would need 90, is capped at 40 and
    // reaches 0.4.
    const float gain = std::min(kGainTarget / peak, kGainCap);
    for (float& sample : samples) sample *= gain;
  }
  return TakeWav{encode_wav_16k(samples), seconds};
}

WavAnswer take_to_wav(const MicHandle& mic, std::chrono::milliseconds wait) {
  auto reply = std::make_shared<CaptureReply>();
  auto answer = reply->get_future();
  // The reply is moved away, not shared: if the recorder drops it unanswered, the promise breaks
  // and the wait ends at once, with get throwing below.
  if (!mic.commands->push(MicStop{std::move(reply)})) return NoWavReason::NoRecorder;
  if (answer.wait_for(wait) != std::future_status::ready) return NoWavReason::NoRecorder;
  std::optional<CapturedAudio> audio;
  try {
    audio = answer.get();
  } catch (const std::future_error&) {
    // The recorder went away without answering.
    return NoWavReason::NoRecorder;
  }
  if (!audio) return NoWavReason::TooShort;
  return wav_from_recording(*audio);
}

}  // namespace zolt::dictation
