// The transcription of a stopped take: collect its WAV, ask the speech service (one retry, one model
// fallback), clean the text and report the outcome as one "dictation" event.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "dictation/engine.h"
#include "dictation/stt_request.h"
#include "dictation/take_wav.h"

namespace zolt::dictation {

// The way a request goes out; the service itself unless a test or the bench puts another in.
using SttSender = std::function<SttOutcome(std::string_view wav, const SttParams& params, std::string_view model)>;

// The transcript, or the failure with its reason and message.
struct TranscriptOutcome {
  bool done = false;
  std::string text;  // with done
  DictationFailure reason = DictationFailure::Service;
  std::string message;
};

// The request with its retry and fallback, then the clean-up.
TranscriptOutcome transcribe_wav(const std::string& wav, const DictationConfig& config, const EngineTimings& timings,
                                 const SttSender& send = stt_request);

// The failure of a WAV that was not made.
TranscriptOutcome no_wav_outcome(NoWavReason reason);

// The message shown for a failed request.
std::string stt_failure_message(const SttOutcome& failure);

// Body of the thread "zolt-dictation-take".
void take_transcribe(Take take, std::shared_ptr<DictationEngine> engine);

}  // namespace zolt::dictation
