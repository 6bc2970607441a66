// The dictation engine: the life of a take, from the button or chord that starts it to the recording
// handed to transcription, cancelled, or dropped when the microphone never opened.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "dictation/capture.h"
#include "dictation/ducking.h"
#include "dictation/host.h"
#include "dictation/types.h"

namespace zolt::dictation {

// The engine's time limits; tests shorten them, the program uses the defaults.
struct EngineTimings {
  std::chrono::nanoseconds mic_check{900'000'000};      // the microphone must be open after this
  std::chrono::nanoseconds take_limit{std::chrono::seconds(300)};  // a take is stopped after this
  std::chrono::milliseconds level_period{33};           // level reports while listening
  std::chrono::milliseconds recorder_wait{6000};        // for the recording after a stop
  std::chrono::milliseconds retry_wait{400};            // before the one retry after a transport failure
  std::chrono::milliseconds stt_connect{5000};
  std::chrono::milliseconds stt_total{35000};
};

// The listening take.
struct Take {
  DictationConfig config;
  std::uint64_t number = 0;
  TakeTrigger trigger = TakeTrigger::Button;
};

// The factor other programs' playback is turned down to while a take listens.
inline constexpr float kDuckFactor = 0.2f;

class DictationEngine : public std::enable_shared_from_this<DictationEngine> {
 public:
  // `ducking` may be empty: takes then leave other programs' audio alone.
  static std::shared_ptr<DictationEngine> create(MicHandle mic, std::shared_ptr<DuckChannel> ducking,
                                                 EngineTimings timings = {});

  // Attaches the host once; a second host is dropped and false answered.
  bool attach_host(std::shared_ptr<DictationHost> host);
  std::shared_ptr<DictationHost> host() const;

  TakeStartResult take_start(TakeTrigger trigger);
  // True when a listening take was stopped and handed to transcription.
  bool take_stop();
  // True when something was cancelled.
  bool take_cancel();
  // Takes the listening take out when its number is `number`.
  std::optional<Take> take_claim(std::uint64_t number);

  // Read without locks by the status.
  bool listening() const { return m_listening.load(); }
  std::uint64_t take_counter() const { return m_take_counter.load(); }
  std::uint32_t transcribing() const { return m_transcribing.load(); }
  // The trigger of the listening take, if one listens.
  std::optional<TakeTrigger> listening_trigger() const;

  const MicHandle& mic() const { return m_mic; }
  const std::shared_ptr<DuckChannel>& ducking() const { return m_ducking; }
  const EngineTimings& timings() const { return m_timings; }

  // Used by the transcription of a take: ends its count, and says whether the take was cancelled
  // meanwhile (its result is then thrown away).
  bool finish_transcription(std::uint64_t number);
  // Sends a command to the ducking thread, if there is one.
  void send_duck(DuckCommand command) const;

 private:
  DictationEngine(MicHandle mic, std::shared_ptr<DuckChannel> ducking, EngineTimings timings);
  bool stop_numbered(std::uint64_t number);
  void level_watch(std::uint64_t number);
  void start_discard();
  void emit(const DictationEvent& event) const;

  MicHandle m_mic;
  std::shared_ptr<DuckChannel> m_ducking;
  EngineTimings m_timings;
  mutable std::mutex m_host_lock;
  std::shared_ptr<DictationHost> m_host;
  mutable std::mutex m_take_lock;
  std::optional<Take> m_take;
  std::atomic<std::uint64_t> m_take_counter{0};
  std::atomic<std::uint32_t> m_transcribing{0};
  std::mutex m_cancelled_lock;
  std::vector<std::uint64_t> m_cancelled;
  std::atomic<bool> m_listening{false};
};

// The text of the "noKey" failure.
std::string no_key_message();
// The text of the "microphone" failure when the device did not open in time.
std::string microphone_not_open_message();

}  // namespace zolt::dictation
