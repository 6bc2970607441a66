/*
 * Captures sound from an ALSA device and hands it to a callback in blocks of interleaved frames.
 * default_input_config probes the device for a format, channel count and rate; build opens it with
 * a given configuration, start begins reading on a separate thread, and pause or the destructor
 * ends that. m_running is the signal by which the caller's thread stops read_loop.
 */
#include "dictation/alsa_input.h"

#include <alsa/asoundlib.h>

#include <vector>

#include "base/thread.h"

namespace zolt::dictation {

namespace {

struct FormatPair {
  SampleFormat ours;
  snd_pcm_format_t alsa;
};

// In the order a default configuration prefers them.
constexpr FormatPair kFormats[] = {
    {SampleFormat::I16, SND_PCM_FORMAT_S16_LE}, {SampleFormat::F32, SND_PCM_FORMAT_FLOAT_LE},
    {SampleFormat::I32, SND_PCM_FORMAT_S32_LE}, {SampleFormat::U8, SND_PCM_FORMAT_U8},
    {SampleFormat::I8, SND_PCM_FORMAT_S8},      {SampleFormat::U16, SND_PCM_FORMAT_U16_LE},
    {SampleFormat::U32, SND_PCM_FORMAT_U32_LE}, {SampleFormat::F64, SND_PCM_FORMAT_FLOAT64_LE},
};

constexpr unsigned kWantedRate = 16000;
// About 20 ms a block at 16 kHz.
constexpr snd_pcm_uframes_t kPeriodFrames = 320;
// Limits one wait for data, and so roughly how long a silent device can hold up pause.
constexpr int kWaitMs = 100;

std::string alsa_text(int code) {
  return "A backend-specific error has occurred: " + std::string(snd_strerror(code));
}

std::size_t sample_bytes(SampleFormat format) {
  switch (format) {
    case SampleFormat::I8:
    case SampleFormat::U8: return 1;
    case SampleFormat::I16:
    case SampleFormat::U16: return 2;
    case SampleFormat::I32:
    case SampleFormat::U32:
    case SampleFormat::F32: return 4;
    case SampleFormat::I64:
    case SampleFormat::U64:
    case SampleFormat::F64: return 8;
  }
  return 2;
}

// I64 and U64 have no row in kFormats and give SND_PCM_FORMAT_UNKNOWN. default_input_config picks
// from the same table, so it never chooses them.
snd_pcm_format_t alsa_format(SampleFormat format) {
  for (const auto& pair : kFormats) {
    if (pair.ours == format) return pair.alsa;
  }
  return SND_PCM_FORMAT_UNKNOWN;
}

// Owns a hardware-parameter block.
struct HwParams {
  // Stays null when the allocation fails, so users test it first. Copying the struct would free
  // the block twice.
  snd_pcm_hw_params_t* params = nullptr;
  HwParams() { snd_pcm_hw_params_malloc(&params); }
  ~HwParams() {
    if (params) snd_pcm_hw_params_free(params);
  }
};

}  // namespace

std::string_view sample_format_name(SampleFormat format) {
  switch (format) {
    case SampleFormat::I8: return "I8";
    case SampleFormat::I16: return "I16";
    case SampleFormat::I32: return "I32";
    case SampleFormat::I64: return "I64";
    case SampleFormat::U8: return "U8";
    case SampleFormat::U16: return "U16";
    case SampleFormat::U32: return "U32";
    case SampleFormat::U64: return "U64";
    case SampleFormat::F32: return "F32";
    case SampleFormat::F64: return "F64";
  }
  return "I16";
}

std::expected<InputConfig, std::string> default_input_config(const std::string& device) {
  snd_pcm_t* pcm = nullptr;
  // Non-blocking mode makes the open fail at once when the device is in use, instead of waiting
  // for it.
  int code = snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
  if (code < 0) return std::unexpected(alsa_text(code));
  HwParams hw;
  // Starts out as the refusal, so a probe that fails just falls through to the close at the end.
  std::expected<InputConfig, std::string> answer = std::unexpected(std::string(
      "The requested stream configuration is not supported by the device."));
  if (hw.params && snd_pcm_hw_params_any(pcm, hw.params) >= 0) {
    InputConfig config;
    bool found = false;
    for (const auto& pair : kFormats) {
      if (snd_pcm_hw_params_test_format(pcm, hw.params, pair.alsa) == 0) {
        config.format = pair.ours;
        found = true;
        break;
      }
    }
    unsigned channels = 0;
    unsigned rate = kWantedRate;
    int direction = 0;
    if (found && snd_pcm_hw_params_get_channels_min(hw.params, &channels) >= 0 &&
        snd_pcm_hw_params_set_rate_near(pcm, hw.params, &rate, &direction) >= 0) {
      // rate now holds what the device offers nearest to 16000: one whose lowest is 44100 gives
      // 44100.
      config.channels = static_cast<std::uint16_t>(channels == 0 ? 1 : channels);
      config.sample_rate = rate;
      answer = config;
    }
  }
  snd_pcm_close(pcm);
  return answer;
}

std::expected<std::unique_ptr<AlsaInputStream>, std::string> AlsaInputStream::build(const std::string& device,
                                                                                     const InputConfig& config,
                                                                                     InputData on_data,
                                                                                     InputError on_error) {
  snd_pcm_t* pcm = nullptr;
  int code = snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
  if (code < 0) return std::unexpected(alsa_text(code));
  HwParams hw;
  snd_pcm_uframes_t period = kPeriodFrames;
  int direction = 0;
  unsigned rate = config.sample_rate;
  // snd_pcm_hw_params_any fills the block with all the device can do, and the set calls then
  // narrow it, so it has to come first. The chain stops at the first refusal, and pcm is closed by
  // hand because no stream owns it yet.
  if (!hw.params || snd_pcm_hw_params_any(pcm, hw.params) < 0 ||
      snd_pcm_hw_params_set_access(pcm, hw.params, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
      snd_pcm_hw_params_set_format(pcm, hw.params, alsa_format(config.format)) < 0 ||
      snd_pcm_hw_params_set_channels(pcm, hw.params, config.channels) < 0 ||
      snd_pcm_hw_params_set_rate_near(pcm, hw.params, &rate, &direction) < 0) {
    snd_pcm_close(pcm);
    return std::unexpected(std::string("The requested stream configuration is not supported by the device."));
  }
  (void)snd_pcm_hw_params_set_period_size_near(pcm, hw.params, &period, &direction);
  code = snd_pcm_hw_params(pcm, hw.params);
  if (code < 0) {
    snd_pcm_close(pcm);
    return std::unexpected(alsa_text(code));
  }
  std::unique_ptr<AlsaInputStream> stream(new AlsaInputStream());
  // From here the stream owns pcm, and its destructor closes it.
  stream->m_pcm = pcm;
  stream->m_config = config;
  stream->m_on_data = std::move(on_data);
  stream->m_on_error = std::move(on_error);
  return stream;
}

std::expected<void, std::string> AlsaInputStream::start() {
  if (m_running.load()) return {};
  auto* pcm = static_cast<snd_pcm_t*>(m_pcm);
  // Needed for a start after pause, whose drop leaves the device unprepared.
  const int code = snd_pcm_prepare(pcm);
  if (code < 0) return std::unexpected(alsa_text(code));
  (void)snd_pcm_start(pcm);
  // Set before the thread starts, since read_loop leaves at once when it finds false.
  m_running.store(true);
  auto thread = base::start_joinable_thread("zolt-dictation-alsa", [this] { read_loop(); });
  if (!thread) {
    m_running.store(false);
    return std::unexpected(std::string("the capture thread did not start"));
  }
  m_thread = std::move(*thread);
  return {};
}

void AlsaInputStream::pause() {
  // Cleared before the join, or the loop would not end. Because the join waits for the reading
  // thread, pause must not be called from on_data or on_error, which run on it.
  m_running.store(false);
  if (m_thread.joinable()) m_thread.join();
  if (m_pcm) (void)snd_pcm_drop(static_cast<snd_pcm_t*>(m_pcm));
}

AlsaInputStream::~AlsaInputStream() {
  // Ends the reading thread first, as read_loop uses the device and the members until it returns.
  pause();
  if (m_pcm) snd_pcm_close(static_cast<snd_pcm_t*>(m_pcm));
}

void AlsaInputStream::read_loop() {
  auto* pcm = static_cast<snd_pcm_t*>(m_pcm);
  const std::size_t frame_bytes = sample_bytes(m_config.format) * m_config.channels;
  // Room for four periods: 16-bit mono has frames of 2 bytes, which makes 2560 bytes and a
  // capacity of 1280 frames, 80 ms at 16 kHz.
  std::vector<unsigned char> buffer(kPeriodFrames * 4 * frame_bytes);
  const auto capacity = static_cast<snd_pcm_uframes_t>(buffer.size() / frame_bytes);
  while (m_running.load()) {
    // Waiting with a limit keeps a stop prompt even when the device delivers nothing.
    const int ready = snd_pcm_wait(pcm, kWaitMs);
    if (!m_running.load()) break;
    if (ready == 0) continue;
    // A failed wait is passed on as if the read had failed, so both share the recovery below.
    const snd_pcm_sframes_t got = ready < 0 ? ready : snd_pcm_readi(pcm, buffer.data(), capacity);
    if (got == -EAGAIN) continue;
    if (got < 0) {
      // An overrun or a suspend is recovered from; anything else ends the stream's reading.
      if (snd_pcm_recover(pcm, static_cast<int>(got), 1) >= 0) continue;
      m_on_error(got == -ENODEV ? "The requested device is no longer available. For example, it has been unplugged."
                                : alsa_text(static_cast<int>(got)));
      // m_running stays true here, so pause has to come before a start that is to open a new
      // thread.
      break;
    }
    // The count is in frames, not bytes. The next read overwrites the buffer, so the callback must
    // use or copy the data before it returns.
    if (got > 0) m_on_data(buffer.data(), static_cast<std::size_t>(got));
  }
}

}  // namespace zolt::dictation
