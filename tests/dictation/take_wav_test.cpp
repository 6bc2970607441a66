/*
 * Checks how captured float samples become a 16 kHz mono WAV: refusal of short or silent takes,
 * resampling, gain, and the encoding with its header. wav_from_recording returns either a TakeWav
 * or the reason there is none, while resample_to_16k and encode_wav_16k are also called directly.
 * tone builds the input, and sample_at and u32_at read numbers back from the finished bytes. The
 * last test asks a recorder that gives no audio.
 */
#include "dictation/take_wav.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace zolt::dictation {
namespace {

// memcpy reads at any offset without alignment trouble. WAV numbers are little-endian and are
// taken in the machine's own byte order, so the expected values hold on a little-endian machine.
std::uint32_t u32_at(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  std::memcpy(&value, bytes.data() + at, 4);
  return value;
}

std::int16_t sample_at(const std::string& wav, std::size_t index) {
  std::int16_t value = 0;
  // The header takes 44 bytes and each sample 2, so sample 8000 starts at byte 16044.
  std::memcpy(&value, wav.data() + 44 + 2 * index, 2);
  return value;
}

// count must be at least 1, because the middle sample is written without a check.
CapturedAudio tone(std::size_t count, std::uint32_t rate, float peak) {
  CapturedAudio audio{std::vector<float>(count), rate};
  for (std::size_t i = 0; i < count; ++i) audio.samples[i] = peak * static_cast<float>(std::sin(i * 0.1));
  audio.samples[count / 2] = peak;  // the peak is exact
  return audio;
}

TEST(TakeWav, RefusesTakesUnderAFifthOfASecond) {
  // 0.2 s at 16000 Hz is 3200 samples: 3199 are refused and exactly 3200 pass.
  EXPECT_EQ(std::get<NoWavReason>(wav_from_recording(tone(3199, 16000, 0.5f))), NoWavReason::TooShort);
  EXPECT_TRUE(std::holds_alternative<TakeWav>(wav_from_recording(tone(3200, 16000, 0.5f))));
  // A rate below 8 kHz counts as 8 kHz: 1,599 samples are under 0.2 s.
  EXPECT_EQ(std::get<NoWavReason>(wav_from_recording(tone(1599, 100, 0.5f))), NoWavReason::TooShort);
}

TEST(TakeWav, RefusesSilentTakes) {
  // A peak of 0.004 is already silence, while the gain test below gets a WAV for 0.01, so the
  // limit lies between the two.
  EXPECT_EQ(std::get<NoWavReason>(wav_from_recording(tone(16000, 16000, 0.004f))), NoWavReason::Silent);
  EXPECT_EQ(std::get<NoWavReason>(wav_from_recording(CapturedAudio{std::vector<float>(16000, 0.0f), 16000})),
            NoWavReason::Silent);
}

TEST(TakeWav, ConvertsRatesTo16k) {
  // Each input lasts one second whatever its rate, so each must give 16000 samples.
  EXPECT_EQ(resample_to_16k(std::vector<float>(48000), 48000).size(), 16000u);
  EXPECT_EQ(resample_to_16k(std::vector<float>(44100), 44100).size(), 16000u);
  EXPECT_EQ(resample_to_16k(std::vector<float>(8000), 8000).size(), 16000u);
  // Interpolated halfway between neighbours when doubling.
  const auto doubled = resample_to_16k({0.0f, 1.0f, 0.0f}, 8000);
  ASSERT_EQ(doubled.size(), 6u);
  EXPECT_FLOAT_EQ(doubled[1], 0.5f);
  EXPECT_FLOAT_EQ(doubled[2], 1.0f);
  EXPECT_FLOAT_EQ(doubled[5], 0.0f);  // the last input sample repeats past the end
}

TEST(TakeWav, RaisesQuietTakesWithACappedGain) {
  struct Case {
    float peak;
    std::int16_t loudest;
  };
  // 0.3 × 3 = 0.9; 0.01 × 40 = 0.4 (the cap); 0.5 and above are left as they are.
  for (const Case c : {Case{0.3f, 29490}, Case{0.01f, 13106}, Case{0.5f, 16383}, Case{0.8f, 26213}}) {
    const auto wav = std::get<TakeWav>(wav_from_recording(tone(16000, 16000, c.peak)));
    // Index 8000 is the middle of the 16000 samples, where tone places the exact peak.
    EXPECT_NEAR(sample_at(wav.bytes, 8000), c.loudest, 2) << c.peak;
  }
}

TEST(TakeWav, EncodesSamplesClampedAndTruncated) {
  // Samples are clamped to -1..1, multiplied by 32767 and truncated toward zero: 0.99999 becomes
  // 32766.67 and then 32766, and 0.00002 becomes 0.66 and then 0. The lowest result is therefore
  // -32767, not -32768.
  const std::string wav = encode_wav_16k({1.0f, -1.0f, 0.99999f, 2.0f, -3.0f, 0.00002f});
  EXPECT_EQ(sample_at(wav, 0), 32767);
  EXPECT_EQ(sample_at(wav, 1), -32767);
  EXPECT_EQ(sample_at(wav, 2), 32766);
  EXPECT_EQ(sample_at(wav, 3), 32767);
  EXPECT_EQ(sample_at(wav, 4), -32767);
  EXPECT_EQ(sample_at(wav, 5), 0);
}

TEST(TakeWav, WritesTheHeaderOfA16kMonoPcmFile) {
  const std::string wav = encode_wav_16k(std::vector<float>(16000, 0.1f));
  ASSERT_EQ(wav.size(), 32044u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  // The RIFF size leaves out its own first 8 bytes: 32044 - 8 = 32036.
  EXPECT_EQ(u32_at(wav, 4), 32036u);
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(u32_at(wav, 16), 16u);
  // Reads two neighbouring 16-bit fields at once, the lower half being the first of them. The
  // check at offset 32 does the same.
  EXPECT_EQ(u32_at(wav, 20), 0x00010001u);  // PCM, one channel
  EXPECT_EQ(u32_at(wav, 24), 16000u);
  EXPECT_EQ(u32_at(wav, 28), 32000u);
  EXPECT_EQ(u32_at(wav, 32), 0x00100002u);  // block align 2, 16 bits
  EXPECT_EQ(wav.substr(36, 4), "data");
  EXPECT_EQ(u32_at(wav, 40), 32000u);
}

// The first handle has to run out its 50 ms; the second has its command queue closed beforehand.
// Both must end in the same reason, so a caller need not tell them apart.
TEST(TakeWav, ARecorderThatNeverAnswersGivesNoRecorder) {
  MicHandle silent;  // nobody reads its commands
  EXPECT_EQ(std::get<NoWavReason>(take_to_wav(silent, std::chrono::milliseconds(50))), NoWavReason::NoRecorder);
  MicHandle gone;
  gone.commands->close();
  EXPECT_EQ(std::get<NoWavReason>(take_to_wav(gone, std::chrono::milliseconds(50))), NoWavReason::NoRecorder);
}

}  // namespace
}  // namespace zolt::dictation
