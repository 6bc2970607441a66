// The microphone thread: opens the capture device (or the test recording) for each take, collects its
// audio as mono floats, publishes the live peak level, and hands the recording over when the take stops.
#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "dictation/mailbox.h"

namespace zolt::dictation {

// A take's recording: one mono sample per frame, in capture order.
struct CapturedAudio {
  std::vector<float> samples;
  std::uint32_t sample_rate = 16000;
};

using CaptureReply = std::promise<std::optional<CapturedAudio>>;

struct MicStart {
  std::optional<std::string> microphone;  // none: the default device
};
struct MicStop {
  // Answered exactly once; nothing when no sample was collected.
  std::shared_ptr<CaptureReply> reply;
};
using MicCommand = std::variant<MicStart, MicStop>;

// A 32-bit float kept in an atomic cell as its bit pattern.
class AtomicLevel {
 public:
  void store(float value);
  float load() const;

 private:
  std::atomic<std::uint32_t> m_bits{0};
};

// What the engine keeps of the microphone thread.
struct MicHandle {
  std::shared_ptr<Mailbox<MicCommand>> commands = std::make_shared<Mailbox<MicCommand>>();
  std::shared_ptr<AtomicLevel> level = std::make_shared<AtomicLevel>();
  // True from a successful start of the take's source until the next stop.
  std::shared_ptr<std::atomic<bool>> open = std::make_shared<std::atomic<bool>>(false);
};

// Starts the thread "zolt-dictation-mic" and returns its handle at once. With a WAV path every take
// is fed from that file instead of the microphone. A thread that cannot start leaves a closed handle.
MicHandle mic_thread_start(std::optional<std::string> wav_path);

}  // namespace zolt::dictation
