/*
 * Runs takes from start to stop, cancel or failure, and reports each phase to the attached host.
 * take_start() records the take in m_take and starts a level watch; stopping, cancelling and the
 * watch's microphone check all end it through take_claim(), which hands it to one of them. A
 * stopped take moves to its own transcription thread, so a new one may begin meanwhile. Takes are
 * told apart by number, and m_cancelled carries cancellations to transcriptions still running.
 */
#include "dictation/engine.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "base/thread.h"
#include "dictation/hotkey_chord.h"
#include "dictation/dictation_log.h"
#include "dictation/take_wav.h"
#include "dictation/transcribe.h"

namespace zolt::dictation {

namespace {

// Takes whose transcription a cancel with nothing listening marks: the latest and up to eight before.
constexpr std::uint64_t kCancelBack = 8;

// The host name of the console where a key is made, shown in the "noKey" message.
constexpr std::string_view kKeyConsole = "console.groq.com";

}  // namespace

std::string no_key_message() {
  return "Dictation needs a Groq API key (free at " + std::string(kKeyConsole) +
         "): \u201CVoice: Set Groq API Key\u201D";
}

std::string microphone_not_open_message() {
  // The program runs on Linux desktops: the place to look is the desktop's sound settings.
  return "The microphone did not open: check Linux's sound settings, or pick another one with "
         "\u201CVoice: Select Microphone\u201D";
}

// The thread starters call shared_from_this(), which throws unless a shared_ptr already owns the
// engine, so it is handed out in one from the beginning.
std::shared_ptr<DictationEngine> DictationEngine::create(MicHandle mic, std::shared_ptr<DuckChannel> ducking,
                                                         EngineTimings timings) {
  return std::shared_ptr<DictationEngine>(new DictationEngine(std::move(mic), std::move(ducking), timings));
}

DictationEngine::DictationEngine(MicHandle mic, std::shared_ptr<DuckChannel> ducking, EngineTimings timings)
    : m_mic(std::move(mic)), m_ducking(std::move(ducking)), m_timings(timings) {}

// The first host stays: a later one, or a null one, is refused with false. Until a host is
// attached, take_start() fails and events are dropped.
bool DictationEngine::attach_host(std::shared_ptr<DictationHost> host) {
  std::lock_guard lock(m_host_lock);
  if (m_host || !host) return false;
  m_host = std::move(host);
  return true;
}

// Returns a copy of the pointer, so the host is called without m_host_lock held and stays alive
// during the call.
std::shared_ptr<DictationHost> DictationEngine::host() const {
  std::lock_guard lock(m_host_lock);
  return m_host;
}

void DictationEngine::emit(const DictationEvent& event) const {
  if (const auto current = host()) current->emit_dictation_event(event);
}

void DictationEngine::send_duck(DuckCommand command) const {
  if (m_ducking) m_ducking->send(std::move(command));
}

std::optional<TakeTrigger> DictationEngine::listening_trigger() const {
  std::lock_guard lock(m_take_lock);
  if (!m_take) return std::nullopt;
  return m_take->trigger;
}

// Checks, configures and registers the take under one hold of m_take_lock, so two simultaneous
// starts cannot both succeed. Host calls made inside that block should not call back into the
// engine's take methods.
TakeStartResult DictationEngine::take_start(TakeTrigger trigger) {
  const auto current_host = host();
  if (!current_host) return TakeStartResult::Failed;
  std::uint64_t number = 0;
  {
    std::unique_lock lock(m_take_lock);
    if (m_take) return TakeStartResult::AlreadyListening;
    DictationConfig config = current_host->dictation_config();
    if (!config.key) {
      // Without a key of our own, the chord belongs to the sibling application when it runs.
      if (trigger == TakeTrigger::Hotkey && current_host->vexmur_running()) return TakeStartResult::LeftToOtherProgram;
      // A take refused for want of a key still uses up a number, so its Failed event cannot be
      // mistaken for another take's. Numbers start at 1.
      number = m_take_counter.fetch_add(1) + 1;
      current_host->emit_dictation_event(DictationEvent{.take = number,
                                                        .phase = DictationPhase::Failed,
                                                        .trigger = trigger,
                                                        .reason = DictationFailure::NoKey,
                                                        .message = no_key_message()});
      return TakeStartResult::Failed;
    }
    number = m_take_counter.fetch_add(1) + 1;
    (void)m_mic.commands->push(MicStart{config.microphone});
    if (config.duck_audio) send_duck(DuckTo{kDuckFactor});
    // m_take and m_listening change together under the lock, here and in take_claim().
    m_take = Take{std::move(config), number, trigger};
    m_listening.store(true);
  }
  emit(DictationEvent{.take = number, .phase = DictationPhase::Listening, .trigger = trigger});
  // A watch that cannot start leaves the take listening, without level, microphone check or limit.
  (void)base::start_thread("zolt-dictation-level",
                           [engine = shared_from_this(), number] { engine->level_watch(number); });
  return TakeStartResult::Listening;
}

// The single way out of listening. Of several callers racing to end the same take, the first gets
// it and the rest get nothing, so it is not both transcribed and discarded. The number keeps a
// late caller from ending a newer take.
std::optional<Take> DictationEngine::take_claim(std::uint64_t number) {
  std::lock_guard lock(m_take_lock);
  if (!m_take || m_take->number != number) return std::nullopt;
  m_listening.store(false);
  chord_take_ended();
  std::optional<Take> take = std::move(m_take);
  // Moving from an optional leaves it engaged; without the reset the engine would still appear to
  // be listening.
  m_take.reset();
  return take;
}

bool DictationEngine::take_stop() {
  std::uint64_t number = 0;
  {
    std::lock_guard lock(m_take_lock);
    if (!m_take) return false;
    // The number is read and the lock released, because stop_numbered() takes the same lock again
    // through take_claim(). If the take ends in between, the claim fails and this returns false.
    number = m_take->number;
  }
  return stop_numbered(number);
}

bool DictationEngine::stop_numbered(std::uint64_t number) {
  auto take = take_claim(number);
  if (!take) return false;
  // Counted before the thread exists, so a cancel arriving right after the claim already sees a
  // transcription under way. finish_transcription() takes the count back down.
  m_transcribing.fetch_add(1);
  emit(DictationEvent{.take = take->number, .phase = DictationPhase::Working, .trigger = take->trigger});
  auto started = base::start_thread("zolt-dictation-take", [take = *take, engine = shared_from_this()]() mutable {
    take_transcribe(std::move(take), std::move(engine));
  });
  if (!started) m_transcribing.fetch_sub(1);
  return true;
}

// Runs on its own thread because collecting the recording may wait up to recorder_wait, which the
// caller of a cancel should not have to do.
void DictationEngine::start_discard() {
  (void)base::start_thread("zolt-dictation-stop", [engine = shared_from_this()] {
    engine->send_duck(Restore{});
    // The recording is collected so the microphone closes; the log still gets its line.
    (void)take_to_wav(engine->mic(), engine->timings().recorder_wait);
  });
}

// A listening take is cancelled first, and transcriptions are then left alone. With nothing
// listening, the recent takes are marked instead, and each transcription learns of it when it
// calls finish_transcription().
bool DictationEngine::take_cancel() {
  if (!host()) return false;
  std::optional<std::uint64_t> listening_number;
  {
    std::lock_guard lock(m_take_lock);
    if (m_take) listening_number = m_take->number;
  }
  if (listening_number) {
    auto take = take_claim(*listening_number);
    if (!take) return false;
    start_discard();
    emit(DictationEvent{.take = take->number, .phase = DictationPhase::Cancelled, .trigger = take->trigger});
    return true;
  }
  if (m_transcribing.load() == 0) return false;
  const std::uint64_t latest = m_take_counter.load();
  {
    std::lock_guard lock(m_cancelled_lock);
    // With the latest take 12 this marks 4 to 12; with the latest take 3 it starts at 1, since the
    // unsigned subtraction would otherwise wrap around.
    const std::uint64_t first = latest > kCancelBack ? latest - kCancelBack : 1;
    for (std::uint64_t n = first; n <= latest; ++n) {
      // A repeated cancel would otherwise list the same number twice.
      if (std::find(m_cancelled.begin(), m_cancelled.end(), n) == m_cancelled.end()) m_cancelled.push_back(n);
    }
  }
  emit(DictationEvent{.take = latest, .phase = DictationPhase::Cancelled, .trigger = TakeTrigger::Button});
  return true;
}

// Ends the count begun in stop_numbered() and consumes the take's cancel mark, so a true answer is
// given once for each mark.
bool DictationEngine::finish_transcription(std::uint64_t number) {
  m_transcribing.fetch_sub(1);
  std::lock_guard lock(m_cancelled_lock);
  const auto removed = std::remove(m_cancelled.begin(), m_cancelled.end(), number);
  const bool cancelled = removed != m_cancelled.end();
  m_cancelled.erase(removed, m_cancelled.end());
  return cancelled;
}

// Polls once per level_period for as long as its own take is listening, sending a smoothed level
// and enforcing the microphone check and the length limit.
void DictationEngine::level_watch(std::uint64_t number) {
  const auto current_host = host();
  if (!current_host) return;
  const auto start = std::chrono::steady_clock::now();
  bool confirmed = false;
  float smoothed = 0;
  for (;;) {
    {
      std::lock_guard lock(m_take_lock);
      // Covers a take that was stopped or cancelled as well as one already replaced by a newer
      // take. The final level of 0 lets the host's meter drop.
      if (!m_take || m_take->number != number) {
        current_host->emit_dictation_level(number, 0);
        return;
      }
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // The microphone gets until mic_check to open. Once it has been seen open, the test is not
    // repeated for this take.
    if (!confirmed && elapsed > m_timings.mic_check) {
      if (m_mic.open->load()) {
        confirmed = true;
      } else {
        dictation_log("mic: not open after 0.9 s, take dropped");
        // If a stop or cancel claimed the take just before, that path reports the outcome and no
        // Failed event is sent here.
        if (auto take = take_claim(number)) {
          start_discard();
          current_host->emit_dictation_event(DictationEvent{.take = number,
                                                            .phase = DictationPhase::Failed,
                                                            .trigger = take->trigger,
                                                            .reason = DictationFailure::Microphone,
                                                            .message = microphone_not_open_message()});
        }
        current_host->emit_dictation_level(number, 0);
        return;
      }
    }
    if (elapsed > m_timings.take_limit) {
      // By number: a take started meanwhile is not this watch's to stop.
      (void)stop_numbered(number);
      return;
    }
    // A negative base with a fractional exponent would make pow() return NaN, and the smoothing
    // would carry that into every later level.
    const float peak = std::max(m_mic.level->load(), 0.0f);
    const float value = std::min(std::pow(peak * 4.0f, 0.8f), 1.0f);
    // Rises quickly and falls slowly. A peak of 0.1 maps to about 0.48, so from 0 the level goes
    // to about 0.29; silence next brings it down to about 0.23. Peaks from 0.25 upwards map to the
    // full 1.
    smoothed += (value - smoothed) * (value > smoothed ? 0.6f : 0.2f);
    current_host->emit_dictation_level(number, smoothed);
    // sleep_for continues after a signal for the rest of the time.
    std::this_thread::sleep_for(m_timings.level_period);
  }
}

}  // namespace zolt::dictation
