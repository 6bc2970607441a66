/*
 * Builds small WAV files in memory and checks how they are parsed, mixed to mono and averaged into
 * a take buffer. The last tests run the microphone thread with a recording in place of a device.
 * That thread is driven through its command queue: a start is pushed, the open flag is polled, and
 * a stop carries a reply whose future gives the audio.
 */
#include "dictation/capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <future>

#include "dictation/capture_block.h"
#include "dictation/wav_reader.h"
#include "support/temp_dir.h"

namespace zolt::dictation {
namespace {

using namespace std::chrono_literals;

// A WAV file of 16-bit integer samples (interleaved).
std::string pcm16_wav(std::uint16_t channels, std::uint32_t rate, const std::vector<std::int16_t>& samples) {
  // The bytes are copied in the machine's own order, so the header is right on a little-endian
  // machine, which is the order RIFF uses.
  auto u32 = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [](std::uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
  const auto data = static_cast<std::uint32_t>(samples.size() * 2);
  // 36 counts the header bytes after the RIFF size field: 4 for WAVE, 8 + 16 for the format chunk
  // and 8 for the head of the data chunk.
  std::string out = "RIFF" + u32(36 + data) + "WAVEfmt " + u32(16) + u16(1) + u16(channels) + u32(rate) +
                    u32(rate * channels * 2) + u16(static_cast<std::uint16_t>(channels * 2)) + u16(16) + "data" + u32(data);
  out.append(reinterpret_cast<const char*>(samples.data()), data);
  return out;
}

// The queued command and this function share the reply. The wait is bounded so that a stalled
// thread fails the test instead of hanging it. An empty result means there was no take to hand
// over.
std::optional<CapturedAudio> stop(const MicHandle& mic) {
  auto reply = std::make_shared<CaptureReply>();
  auto answer = reply->get_future();
  mic.commands->push(MicStop{reply});
  if (answer.wait_for(30s) != std::future_status::ready) throw std::runtime_error("no answer");
  return answer.get();
}

TEST(WavReader, MixesChannelsAndScalesIntegers) {
  // 16384 / 32768 is 0.5, averaged with 0 to 0.25. The lone 8192 is 0.25, halved to 0.125.
  const auto sound = parse_wav(pcm16_wav(2, 44100, {16384, 0, -32768, -32768, 8192}));
  ASSERT_TRUE(sound) << sound.error();
  EXPECT_EQ(sound->channels, 2);
  EXPECT_EQ(sound->sample_rate, 44100u);
  const auto mono = mix_to_mono(sound->samples, sound->channels);
  // The trailing lone sample is divided by the full channel count as well.
  EXPECT_EQ(mono, (std::vector<float>{0.25f, -1.0f, 0.125f}));
}

TEST(WavReader, RefusesWhatIsNotAWave) {
  EXPECT_EQ(parse_wav("hello world, not a wave").error(), "Ill-formed WAVE file: no RIFF tag found");
  std::string eight_bit_float = pcm16_wav(1, 8000, {0});
  eight_bit_float[20] = 3;  // float samples of 16 bits do not exist
  EXPECT_EQ(parse_wav(eight_bit_float).error(), "The wave format of the file is not supported.");
  // A cut-off data chunk reads the missing samples as silence.
  std::string cut = pcm16_wav(1, 8000, {1000, 2000, 3000});
  // Two bytes are one whole sample, while the chunk size still promises three.
  cut.resize(cut.size() - 2);
  const auto sound = parse_wav(cut);
  ASSERT_TRUE(sound);
  ASSERT_EQ(sound->samples.size(), 3u);
  EXPECT_EQ(sound->samples[2], 0.0f);
}

TEST(CaptureBlock, AveragesFramesAndDropsAnIncompleteOne) {
  TakeBuffer buffer;
  AtomicLevel level;
  // The frames average to (0.5 + 0.5) / 2 and (-1 + 0) / 2. 1234 has no partner and is dropped,
  // unlike in mix_to_mono.
  const std::int16_t block[] = {16384, 16384, -32768, 0, 1234};
  capture_block(SampleFormat::I16, block, 5, 2, buffer, level);
  EXPECT_EQ(buffer.samples, (std::vector<float>{0.5f, -0.5f}));
  EXPECT_EQ(level.load(), 0.5f);
  // Unsigned samples are centred on 128. They are appended after the two frames above, so 255
  // lands at index 3.
  const std::uint8_t unsigned_block[] = {128, 255, 0};
  capture_block(SampleFormat::U8, unsigned_block, 3, 1, buffer, level);
  EXPECT_FLOAT_EQ(buffer.samples[3], 127.0f / 128.0f);
  EXPECT_EQ(buffer.samples[4], -1.0f);
  capture_block(SampleFormat::F32, nullptr, 0, 2, buffer, level);
  EXPECT_EQ(level.load(), 0.0f);  // no whole frame: the level drops to 0
}

TEST(MicThread, TheTestRecordingIsTheWholeTakeAtItsOwnRate) {
  test::TempDir dir;
  std::vector<std::int16_t> samples(44100 * 2, 0);
  for (std::size_t i = 0; i < 4410; ++i) samples[2 * i] = samples[2 * i + 1] = 16384;  // loud for 0.1 s
  const std::string path = dir.write("take.wav", pcm16_wav(2, 44100, samples));
  MicHandle mic = mic_thread_start(path);
  EXPECT_FALSE(stop(mic));  // a stop without a start has nothing
  mic.commands->push(MicStart{});
  // Pushing a start returns before the recording is open, hence the polling with a deadline.
  const auto opened_by = std::chrono::steady_clock::now() + 30s;
  while (!mic.open->load() && std::chrono::steady_clock::now() < opened_by) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(mic.open->load());
  const auto audio = stop(mic);
  ASSERT_TRUE(audio);
  EXPECT_EQ(audio->sample_rate, 44100u);
  EXPECT_EQ(audio->samples.size(), 44100u);
  EXPECT_EQ(audio->samples[0], 0.5f);
  EXPECT_FALSE(mic.open->load());
  EXPECT_EQ(mic.level->load(), 0.0f);
  mic.commands->close();
}

TEST(MicThread, AMissingTestRecordingNeverOpens) {
  test::TempDir dir;
  MicHandle mic = mic_thread_start(dir / "missing.wav");
  mic.commands->push(MicStart{});
  EXPECT_FALSE(stop(mic));  // commands run in order: the start has failed by now
  EXPECT_FALSE(mic.open->load());
  mic.commands->close();
}

}  // namespace
}  // namespace zolt::dictation
