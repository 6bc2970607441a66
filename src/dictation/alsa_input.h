// Audio capture on ALSA: a device's default input configuration and an input stream whose blocks of
// interleaved samples go to a callback on the stream's own thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace zolt::dictation {

enum class SampleFormat { I8, I16, I32, I64, U8, U16, U32, U64, F32, F64 };

// "I8", "I16", … "F64".
std::string_view sample_format_name(SampleFormat format);

struct InputConfig {
  std::uint32_t sample_rate = 16000;
  std::uint16_t channels = 1;
  SampleFormat format = SampleFormat::I16;
};

// The configuration the device is opened with: a rate near 16 kHz, its fewest channels and the first
// sample format it offers of I16, F32, I32, U8, I8, U16, U32, F64. The error is ALSA's text.
std::expected<InputConfig, std::string> default_input_config(const std::string& device);

// Called with each block: interleaved samples of the stream's format, and their number of frames.
using InputData = std::function<void(const void* samples, std::size_t frames)>;
using InputError = std::function<void(const std::string& text)>;

class AlsaInputStream {
 public:
  ~AlsaInputStream();
  AlsaInputStream(const AlsaInputStream&) = delete;
  AlsaInputStream& operator=(const AlsaInputStream&) = delete;

  // Builds the stream (the device is opened, nothing is read yet).
  static std::expected<std::unique_ptr<AlsaInputStream>, std::string> build(const std::string& device,
                                                                              const InputConfig& config,
                                                                              InputData on_data,
                                                                              InputError on_error);
  std::expected<void, std::string> start();
  void pause();

 private:
  AlsaInputStream() = default;
  void read_loop();

  void* m_pcm = nullptr;
  InputConfig m_config;
  InputData m_on_data;
  InputError m_on_error;
  std::atomic<bool> m_running{false};
  std::thread m_thread;
};

}  // namespace zolt::dictation
