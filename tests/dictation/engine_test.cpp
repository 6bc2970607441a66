/*
 * Runs whole takes through the engine, with a recording in place of the microphone and a fake
 * transcription service in place of the real one. A take is announced as Listening, then Working
 * once it is handed over, and ends as Done, Failed or Cancelled. The events come from other
 * threads, so the host records them under a lock and the tests wait for a number of them. Other
 * tests cover refused starts, cancelling, the length limit and the hotkey chord.
 */
#include "dictation/engine.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "dictation/chord_change.h"
#include "dictation/hotkey_chord.h"
#include "dictation/take_wav.h"
#include "fake_stt.h"
#include "support/temp_dir.h"

namespace zolt::dictation {
namespace {

using namespace std::chrono_literals;

// A host that hands out a fixed configuration and records what the engine sends.
class RecordingHost : public DictationHost {
 public:
  // These two fields are read without the lock, so a test sets them before it starts a take.
  DictationConfig config;
  bool sibling_running = false;

  DictationConfig dictation_config() override { return config; }
  // Called from the engine's threads as well as the test's own, hence the lock and the wake-up for
  // waiting tests.
  void emit_dictation_event(const DictationEvent& event) override {
    std::lock_guard lock(m_lock);
    m_events.push_back(event);
    m_changed.notify_all();
  }
  void emit_dictation_level(std::uint64_t take, float level) override {
    std::lock_guard lock(m_lock);
    m_levels.emplace_back(take, level);
    m_changed.notify_all();
  }
  bool vexmur_running() override { return sibling_running; }

  std::vector<DictationEvent> events() {
    std::lock_guard lock(m_lock);
    return m_events;
  }
  // Waits (generously: the machine may be loaded) until `count` events arrived.
  std::vector<DictationEvent> wait_events(std::size_t count) {
    // On a timeout this returns what has arrived so far, which may be fewer than asked for, so
    // check the size before indexing.
    std::unique_lock lock(m_lock);
    m_changed.wait_for(lock, 60s, [&] { return m_events.size() >= count; });
    return m_events;
  }
  // Waits until the take's level watch has reported its last level, 0, and gives every level so far.
  // The watch ends on its own thread after the take's last event, so the events alone do not say it has.
  std::vector<std::pair<std::uint64_t, float>> wait_level_rest(std::uint64_t take) {
    std::unique_lock lock(m_lock);
    m_changed.wait_for(lock, 60s, [&] { return !m_levels.empty() && m_levels.back() == std::make_pair(take, 0.0f); });
    return m_levels;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<DictationEvent> m_events;
  std::vector<std::pair<std::uint64_t, float>> m_levels;
};

// Reduces events to their phases so that a whole sequence can be compared in one assertion.
std::vector<DictationPhase> phases(const std::vector<DictationEvent>& events) {
  std::vector<DictationPhase> list;
  for (const auto& event : events) list.push_back(event.phase);
  return list;
}

// The microphone check and the retry pause are short to keep the tests quick. The limits on
// transcription and on the recorder stay long, so that a slow machine does not turn a good take
// into a failure.
EngineTimings quick_timings() {
  EngineTimings timings;
  timings.mic_check = 300ms;
  timings.level_period = 10ms;
  timings.retry_wait = 10ms;
  timings.stt_total = 20s;
  timings.recorder_wait = 20s;
  return timings;
}

// A spoken test recording, made with espeak-ng as the test runs.
std::string spoken_wav(const test::TempDir& dir) {
  const std::string path = dir / "spoken.wav";
  const std::string command = "espeak-ng -w '" + path + "' 'open the pull request' 2>/dev/null";
  // Throwing here names the real cause. Otherwise the take would fail later because its recording
  // is missing.
  if (std::system(command.c_str()) != 0) throw std::runtime_error("espeak-ng did not run");
  return path;
}

void write_wav(const std::string& path, const std::vector<float>& samples) {
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the microphone thread reads it.
  std::ofstream(path, std::ios::binary) << encode_wav_16k(samples);
}

// Starts the microphone thread, builds the engine on it and attaches the host, in that order,
// because a take cannot start without a host. Each fixture has its own engine, so take numbers
// begin at 1 again.
struct EngineFixture {
  explicit EngineFixture(std::optional<std::string> wav, DictationConfig config, EngineTimings timings = quick_timings())
      : host(std::make_shared<RecordingHost>()) {
    host->config = std::move(config);
    mic = mic_thread_start(std::move(wav));
    engine = DictationEngine::create(mic, nullptr, timings);
    engine->attach_host(host);
  }
  // A take still running is cancelled before the command queue closes, so that no test leaves one
  // listening. The result is ignored because there may be nothing to cancel.
  ~EngineFixture() {
    (void)engine->take_cancel();
    mic.commands->close();
  }
  std::shared_ptr<RecordingHost> host;
  MicHandle mic;
  std::shared_ptr<DictationEngine> engine;
};

// A key must be set or takes are refused. The vocabulary entry lets a test see that replacements
// reach the final text.
DictationConfig keyed(const std::string& url) {
  DictationConfig config;
  config.url = url;
  config.key = "sk-test";
  config.vocabulary = {{"pull request", "PR"}};
  return config;
}

TEST(DictationEngine, ATakeFromTheTestRecordingEndsAsCleanedText) {
  test::TempDir dir;
  // Cleaning trims the blanks, drops "um," and turns "pull request" into "PR", then adds the
  // period: "open the PR."
  test::FakeStt service({"text:  um, open the pull request  "});
  EngineFixture f(spoken_wav(dir), keyed(service.url()));

  EXPECT_EQ(f.engine->take_start(TakeTrigger::Button), TakeStartResult::Listening);
  EXPECT_TRUE(f.engine->listening());
  std::this_thread::sleep_for(400ms);  // past the microphone check
  EXPECT_TRUE(f.engine->take_stop());
  const auto events = f.host->wait_events(3);
  ASSERT_EQ(phases(events),
            (std::vector<DictationPhase>{DictationPhase::Listening, DictationPhase::Working, DictationPhase::Done}));
  EXPECT_EQ(events[2], (DictationEvent{.take = 1, .phase = DictationPhase::Done, .trigger = TakeTrigger::Button,
                                       .text = "open the PR."}));
  // The service got the recording as a 16 kHz WAV.
  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["file"]["riff"], "RIFF");
  // The length depends on the speech that espeak-ng makes, so there is just a lower bound.
  EXPECT_GT(requests[0]["file"]["bytes"].get<int>(), 16000);
  EXPECT_FALSE(f.engine->listening());
  // Nothing waits here, so the count must already be back at 0 when the Done event becomes
  // visible.
  EXPECT_EQ(f.engine->transcribing(), 0u);
  // Levels were reported while listening, and the last one is 0.
  const auto levels = f.host->wait_level_rest(1);
  ASSERT_FALSE(levels.empty());
  EXPECT_EQ(levels.back(), std::make_pair(std::uint64_t{1}, 0.0f));
}

TEST(DictationEngine, SilentAndShortTakesAreNotSent) {
  test::TempDir dir;
  test::FakeStt service({"text:should not be asked"});
  // At 16 kHz, 32000 samples last two seconds, so this take fails for its silence. The 1000 loud
  // samples last 62.5 ms and fail for their length.
  write_wav(dir / "silent.wav", std::vector<float>(32000, 0.0f));
  write_wav(dir / "short.wav", std::vector<float>(1000, 0.5f));
  for (const char* name : {"silent.wav", "short.wav"}) {
    EngineFixture f(dir / name, keyed(service.url()));
    ASSERT_EQ(f.engine->take_start(TakeTrigger::Hotkey), TakeStartResult::Listening);
    std::this_thread::sleep_for(400ms);
    ASSERT_TRUE(f.engine->take_stop());
    const auto events = f.host->wait_events(3);
    ASSERT_EQ(events.size(), 3u) << name;
    EXPECT_EQ(events[2], (DictationEvent{.take = 1, .phase = DictationPhase::Failed, .trigger = TakeTrigger::Hotkey,
                                         .reason = DictationFailure::NothingHeard, .message = "Nothing was heard"}))
        << name;
  }
  EXPECT_TRUE(service.requests().empty());
}

TEST(DictationEngine, AMicrophoneThatNeverOpensDropsTheTake) {
  test::TempDir dir;
  // The service address is never used, since the take fails before there is audio to send.
  EngineFixture f(dir / "missing.wav", keyed("http://127.0.0.1:1/"));
  ASSERT_EQ(f.engine->take_start(TakeTrigger::Button), TakeStartResult::Listening);
  // No stop is called: the microphone check, 300 ms into the take, ends it.
  const auto events = f.host->wait_events(2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].phase, DictationPhase::Failed);
  EXPECT_EQ(events[1].reason, DictationFailure::Microphone);
  EXPECT_EQ(events[1].message, microphone_not_open_message());
  EXPECT_NE(events[1].message->find("Linux's sound settings"), std::string::npos);
  EXPECT_FALSE(f.engine->listening());
  EXPECT_FALSE(f.engine->take_stop());  // nothing left to stop
  // The level display is brought back to 0 even when the microphone never opened.
  EXPECT_EQ(f.host->wait_level_rest(1).back(), std::make_pair(std::uint64_t{1}, 0.0f));
}

TEST(DictationEngine, ALongTakeIsStoppedAtTheLimitAndTranscribed) {
  test::TempDir dir;
  test::FakeStt service({"text:done talking"});
  auto timings = quick_timings();
  // Longer than the 300 ms microphone check, so the take passes that check and is then ended by
  // the limit. No stop is called here either.
  timings.take_limit = 600ms;
  EngineFixture f(spoken_wav(dir), keyed(service.url()), timings);
  ASSERT_EQ(f.engine->take_start(TakeTrigger::Button), TakeStartResult::Listening);
  const auto events = f.host->wait_events(3);
  ASSERT_EQ(phases(events),
            (std::vector<DictationPhase>{DictationPhase::Listening, DictationPhase::Working, DictationPhase::Done}));
  EXPECT_EQ(events[2].text, "done talking.");
}

TEST(DictationEngine, StartsOnceAndRefusesWithoutAKey) {
  test::TempDir dir;
  EngineFixture f(spoken_wav(dir), keyed("http://127.0.0.1:1/"));
  EXPECT_EQ(f.engine->take_start(TakeTrigger::Button), TakeStartResult::Listening);
  EXPECT_EQ(f.engine->take_start(TakeTrigger::Button), TakeStartResult::AlreadyListening);
  // A start that is refused because a take is already listening uses up no number.
  EXPECT_EQ(f.engine->take_counter(), 1u);
  EXPECT_TRUE(f.engine->take_cancel());
  EXPECT_EQ(f.host->wait_events(2).back().phase, DictationPhase::Cancelled);

  DictationConfig no_key;
  EngineFixture g(spoken_wav(dir), no_key);
  g.host->sibling_running = true;
  // The chord belongs to the sibling application: nothing happens and no number is used.
  EXPECT_EQ(g.engine->take_start(TakeTrigger::Hotkey), TakeStartResult::LeftToOtherProgram);
  EXPECT_TRUE(g.host->events().empty());
  EXPECT_EQ(g.engine->take_counter(), 0u);
  // The button says why.
  EXPECT_EQ(g.engine->take_start(TakeTrigger::Button), TakeStartResult::Failed);
  // The events are read without waiting, because a start refused for lack of a key reports its
  // failure before it returns. Unlike the start left to the sibling, it does use a number.
  const auto events = g.host->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], (DictationEvent{.take = 1, .phase = DictationPhase::Failed, .trigger = TakeTrigger::Button,
                                       .reason = DictationFailure::NoKey, .message = no_key_message()}));
  EXPECT_FALSE(g.engine->listening());
}

TEST(DictationEngine, WithoutAHostNothingStarts) {
  // No thread runs behind this handle, so the start has to be refused before the microphone is
  // needed.
  auto engine = DictationEngine::create(MicHandle{}, nullptr, quick_timings());
  EXPECT_EQ(engine->take_start(TakeTrigger::Button), TakeStartResult::Failed);
  EXPECT_FALSE(engine->take_cancel());
  EXPECT_TRUE(engine->attach_host(std::make_shared<RecordingHost>()));
  EXPECT_FALSE(engine->attach_host(std::make_shared<RecordingHost>()));  // set once
}

TEST(DictationEngine, CancellingDuringTranscriptionWithholdsTheResult) {
  test::TempDir dir;
  test::FakeStt service({"hang"});
  auto timings = quick_timings();
  // Short enough for both the request and its retry to run out well within the 60 s wait below.
  timings.stt_total = 1500ms;
  EngineFixture f(spoken_wav(dir), keyed(service.url()), timings);
  EXPECT_FALSE(f.engine->take_cancel());  // nothing listening, nothing in transcription
  EXPECT_TRUE(f.host->events().empty());
  ASSERT_EQ(f.engine->take_start(TakeTrigger::Hotkey), TakeStartResult::Listening);
  std::this_thread::sleep_for(400ms);
  ASSERT_TRUE(f.engine->take_stop());
  EXPECT_FALSE(f.engine->take_stop());  // already handed over
  EXPECT_TRUE(f.engine->take_cancel());
  auto events = f.host->wait_events(3);
  // The event names Button although this take was started as Hotkey, so the trigger of a
  // cancellation does not tell how the take began.
  EXPECT_EQ(events[2], (DictationEvent{.take = 1, .phase = DictationPhase::Cancelled, .trigger = TakeTrigger::Button}));
  // The request and its retry time out; the outcome is thrown away.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (f.engine->transcribing() > 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(f.engine->transcribing(), 0u);
  // Listening, Working and Cancelled make three. A fourth event would be the withheld outcome
  // getting through.
  EXPECT_EQ(f.host->events().size(), 3u);
}

TEST(DictationEngine, TheChordStopsOnlyItsOwnTakes) {
  test::TempDir dir;
  EngineFixture f(spoken_wav(dir), keyed("http://127.0.0.1:1/"));
  ASSERT_EQ(f.engine->take_start(TakeTrigger::Button), TakeStartResult::Listening);
  chord_change(*f.engine, false);  // let go of a chord: the button's take keeps listening
  EXPECT_TRUE(f.engine->listening());
  EXPECT_TRUE(f.engine->take_cancel());

  // Pressing the chord starts a take before the call returns, so its trigger can be read straight
  // away.
  chord_change(*f.engine, true);
  EXPECT_EQ(f.engine->listening_trigger(), TakeTrigger::Hotkey);
  {
    // The chord is held when the button stops the take: it must be let go before it counts again.
    std::lock_guard lock(chord_state_lock());
    // Set by hand to stand for a chord that is still held down. The lock is released before the
    // stop, which changes this same state.
    chord_state().pressed = true;
  }
  EXPECT_TRUE(f.engine->take_stop());
  {
    // The stop turned "pressed" into "suppressed", so a chord that is still held cannot start
    // another take at once.
    std::lock_guard lock(chord_state_lock());
    EXPECT_FALSE(chord_state().pressed);
    EXPECT_TRUE(chord_state().suppressed);
    // The chord state is shared and outlives this test, so it is reset to keep a suppressed chord
    // out of later ones.
    chord_state() = ChordState{};
  }
}

}  // namespace
}  // namespace zolt::dictation
