/*
 * Runs one thread that takes start and stop commands from a mailbox and turns each pair into a
 * recording. A start empties the shared buffer and opens a source, either an ALSA stream whose
 * callback appends blocks or a WAV file copied in whole while a feeder thread plays its loudness.
 * A stop ends the source, swaps the samples out and answers the promise. The stream, the feeder
 * flag and the rate are touched by the capture thread alone; other threads share the locked
 * buffer, the atomic level and the open flag.
 */
#include "dictation/capture.h"

#include <bit>
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "base/thread.h"
#include "dictation/alsa_input.h"
#include "dictation/capture_block.h"
#include "dictation/dictation_log.h"
#include "dictation/microphones.h"
#include "dictation/wav_reader.h"

namespace zolt::dictation {

namespace {

constexpr std::string_view kDefaultDevice = "default";

// Whether a listed device answers to the configured name: equal, or one begins with the other.
bool name_matches(std::string_view device, std::string_view wanted) {
  return device.starts_with(wanted) || wanted.starts_with(device);
}

struct OpenedMic {
  std::unique_ptr<AlsaInputStream> stream;
  std::uint32_t sample_rate = 0;
};

// Uses the first listed device that matches the configured name and falls back to the default when
// none does. The returned stream is built but not started; the caller starts it.
std::expected<OpenedMic, std::string> mic_open(const std::optional<std::string>& microphone,
                                              const std::shared_ptr<TakeBuffer>& buffer,
                                              const std::shared_ptr<AtomicLevel>& level) {
  std::string device(kDefaultDevice);
  // An empty name counts as no name: being a prefix of every string, it would otherwise match the
  // first device listed.
  const bool named = microphone && !microphone->empty();
  if (named) {
    for (const auto& listed : list_microphones()) {
      if (name_matches(listed, *microphone)) {
        device = listed;
        break;
      }
    }
  }
  const auto config = default_input_config(device);
  if (!config) return std::unexpected(config.error());
  std::string suffix;
  if (!named) {
    suffix = " (Windows' default)";
  } else if (!name_matches(device, *microphone)) {
    suffix = fmt::format(" (\"{}\" was not found: Windows' default instead)", *microphone);
  }
  dictation_log(fmt::format("mic: opened \"{}\"{}, {} Hz, {} ch, {}", device, suffix, config->sample_rate,
                            config->channels, sample_format_name(config->format)));
  // capture_block has no conversion for these formats and would drop their blocks, so the take
  // fails here with a reason instead of recording nothing.
  switch (config->format) {
    case SampleFormat::I64:
    case SampleFormat::U32:
    case SampleFormat::U64:
    case SampleFormat::F64:
      return std::unexpected(fmt::format("unsupported sample format {}", sample_format_name(config->format)));
    default: break;
  }
  const std::uint16_t channels = std::max<std::uint16_t>(config->channels, 1);
  const SampleFormat format = config->format;
  // The callback runs on the stream's thread and holds its own references to the buffer and the
  // level, so both live as long as it does. ALSA's count is in frames while capture_block wants
  // samples: 160 stereo frames are passed as 320.
  auto stream = AlsaInputStream::build(
      device, *config,
      [buffer, level, channels, format](const void* samples, std::size_t frames) {
        capture_block(format, samples, frames * channels, channels, *buffer, *level);
      },
      [](const std::string& text) { dictation_log("mic: stream error: " + text); });
  if (!stream) return std::unexpected(stream.error());
  return OpenedMic{std::move(*stream), config->sample_rate};
}

// Reports the file's loudness in 30 ms steps while the take plays it, as if it were being spoken.
void file_feeder(std::vector<float> samples, std::uint32_t rate, std::shared_ptr<AtomicLevel> level,
                 std::shared_ptr<std::atomic<bool>> keep_running) {
  const auto start = std::chrono::steady_clock::now();
  // At 16000 Hz the window is 16000 * 30 / 1000 = 480 samples; the lower bound of 1 keeps it from
  // being empty at very low rates.
  const std::size_t window = std::max<std::size_t>(1, static_cast<std::size_t>(rate) * 30 / 1000);
  while (keep_running->load()) {
    // The position comes from the clock, not from a count of steps, so late wake-ups do not add
    // up. After 0.5 s at 16000 Hz the window covers samples 8000 to 8479.
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double position = elapsed * rate;
    const std::size_t t = position > 0 ? static_cast<std::size_t>(position) : 0;
    float peak = 0;
    // Past the end of the recording the loop body does not run, so the level stays 0 until the
    // flag is cleared.
    for (std::size_t i = t; i < std::min(t + window, samples.size()); ++i) peak = std::max(peak, std::fabs(samples[i]));
    level->store(peak);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
}

class CaptureLoop {
 public:
  CaptureLoop(MicHandle handle, std::optional<std::string> wav_path)
      : m_handle(std::move(handle)), m_wav_path(std::move(wav_path)) {}

  void run() {
    // The loop ends when pop() returns no command; the source still in use is then released on
    // this same thread.
    while (auto command = m_handle.commands->pop()) {
      if (auto* start = std::get_if<MicStart>(&*command)) {
        on_start(*start);
      } else {
        on_stop(std::get<MicStop>(*command));
      }
    }
    stop_feeder();
    m_stream.reset();
  }

 private:
  void on_start(const MicStart& start) {
    {
      // Samples left from an earlier start must not open the new take.
      std::lock_guard lock(m_buffer->lock);
      m_buffer->samples.clear();
    }
    m_handle.level->store(0);
    if (m_wav_path) return start_file();
    auto opened = mic_open(start.microphone, m_buffer, m_handle.level);
    if (opened) {
      auto started = opened->stream->start();
      if (started) {
        m_rate = opened->sample_rate;
        m_stream = std::move(opened->stream);  // the previous stream, if any, is released here
        m_handle.open->store(true);
        return;
      }
      // A failure to start is folded into the same result as a failure to open, so both reach the
      // log line below; the assignment also destroys the stream that did not start.
      opened = std::unexpected(started.error());
    }
    dictation_log(fmt::format("mic: did NOT open ({}): {}",
                              start.microphone ? *start.microphone : std::string("Windows' default"), opened.error()));
    m_handle.open->store(false);
  }

  void start_file() {
    auto sound = read_wav_file(*m_wav_path);
    if (!sound) {
      dictation_log(fmt::format("mic: the test recording {} was not read: {}", *m_wav_path, sound.error()));
      m_handle.open->store(false);
      return;
    }
    std::vector<float> mono = mix_to_mono(sound->samples, sound->channels);
    // Each feeder gets a flag of its own, so stopping the previous one cannot stop the new one.
    auto keep_running = std::make_shared<std::atomic<bool>>(true);
    (void)base::start_thread("zolt-dictation-file", [samples = mono, rate = sound->sample_rate,
                                                     level = m_handle.level, keep_running] {
      file_feeder(samples, rate, level, keep_running);
    });
    {
      // The whole recording is there at once; the feeder only plays its loudness.
      std::lock_guard lock(m_buffer->lock);
      // The feeder's copy was made when its lambda was created; moving the samples out before that
      // would leave it an empty recording.
      m_buffer->samples = std::move(mono);
    }
    // This has to come before the new flag is stored, since it clears whichever flag the member
    // holds.
    stop_feeder();
    m_feeder_running = std::move(keep_running);
    m_handle.open->store(true);
    m_rate = sound->sample_rate;
  }

  // Nothing is joined: the feeder ends at its next look at the flag, which it keeps alive through
  // its own reference.
  void stop_feeder() {
    if (m_feeder_running) m_feeder_running->store(false);
    m_feeder_running.reset();
  }

  // The source is ended before the buffer is emptied, so the reply holds all that the stream
  // appended. A stop without a start finds an empty buffer and answers with nothing.
  void on_stop(const MicStop& stop) {
    if (m_stream) {
      m_stream->pause();
      m_stream.reset();  // closes the device; no callback runs after this
    }
    stop_feeder();
    m_handle.open->store(false);
    m_handle.level->store(0);
    std::vector<float> samples;
    {
      std::lock_guard lock(m_buffer->lock);
      // The swap hands over the whole recording without copying it and leaves the buffer empty, so
      // the lock is held only briefly.
      samples.swap(m_buffer->samples);
    }
    std::optional<CapturedAudio> audio;
    if (!samples.empty()) audio = CapturedAudio{std::move(samples), m_rate};
    if (stop.reply) {
      try {
        stop.reply->set_value(std::move(audio));
      } catch (const std::future_error&) {
        // Answered once already; nothing waits for a second answer.
      }
    }
  }

  MicHandle m_handle;
  std::optional<std::string> m_wav_path;
  std::shared_ptr<TakeBuffer> m_buffer = std::make_shared<TakeBuffer>();
  std::unique_ptr<AlsaInputStream> m_stream;
  std::shared_ptr<std::atomic<bool>> m_feeder_running;
  // Rate of the source opened last; it is kept from start to stop because the buffer holds bare
  // samples.
  std::uint32_t m_rate = 16000;
};

}  // namespace

void AtomicLevel::store(float value) {
  // As an example, 1.0f is kept as 0x3F800000; the initial cell value 0 reads back as 0.0f.
  m_bits.store(std::bit_cast<std::uint32_t>(value));
}

float AtomicLevel::load() const {
  return std::bit_cast<float>(m_bits.load());
}

MicHandle mic_thread_start(std::optional<std::string> wav_path) {
  MicHandle handle;
  if (wav_path && wav_path->empty()) wav_path.reset();
  // The loop gets a copy of the handle, but its members are shared pointers, so both sides use the
  // same mailbox, level and flag.
  auto loop = std::make_shared<CaptureLoop>(handle, std::move(wav_path));
  auto started = base::start_thread("zolt-dictation-mic", [loop] { loop->run(); });
  if (!started) handle.commands->close();
  return handle;
}

}  // namespace zolt::dictation
