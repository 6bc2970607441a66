/*
 * Carries a stopped take from its recording to one final event, or to none when it was cancelled
 * or no host is attached. take_transcribe collects the WAV and hands it to transcribe_wav for the
 * requests and the clean-up, then tells the engine that the work is over before it reports.
 * Success and failure both travel as a TranscriptOutcome, so they share one reporting path. The
 * settings come from the take itself, not from the host.
 */
#include "dictation/transcribe.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "base/code_points.h"
#include "dictation/clean_transcript.h"
#include "dictation/dictation_log.h"

namespace zolt::dictation {

namespace {

// Statuses after which the faster model is worth one more try.
bool worth_fallback(std::uint16_t status) {
  // Refusals such as 401 and 403 are left out, because the second request carries the same key to
  // the same address.
  return status == 400 || status == 404 || status == 408 || status == 410 || status == 429 || status >= 500;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The first `count` characters of a text.
std::string first_body_characters(std::string_view text, std::size_t count) {
  // Counts code points rather than bytes, so a cut never splits a character.
  std::string out;
  for (const auto& c : base::code_points(text)) {
    if (count-- == 0) break;
    out += c.bytes;
  }
  return out;
}

// The steady clock is not moved by changes to the system time.
double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Sends two requests at most. A transport failure waits and repeats the same model, and that
// second result stands whatever it is, with no fallback after it. An HTTP failure goes to the
// other model without a wait.
SttOutcome request_with_retry(const std::string& wav, const SttParams& params, const EngineTimings& timings,
                              const SttSender& send) {
  SttOutcome first = send(wav, params, kFirstModel);
  if (std::holds_alternative<SttTransport>(first)) {
    std::this_thread::sleep_for(timings.retry_wait);
    return send(wav, params, kFirstModel);
  }
  if (const auto* status = std::get_if<SttStatus>(&first); status && worth_fallback(status->status)) {
    SttOutcome second = send(wav, params, kFallbackModel);
    // Only a success replaces the first failure: after a 429 and then a 500, the 429 is reported.
    if (std::holds_alternative<SttText>(second)) return second;
  }
  return first;
}

}  // namespace

// Must not be given a text outcome: std::get would throw. transcribe_wav calls it only after
// ruling that out.
std::string stt_failure_message(const SttOutcome& failure) {
  if (const auto* transport = std::get_if<SttTransport>(&failure)) {
    return "Speech to text could not be reached (" + transport->message + ")";
  }
  const auto& status = std::get<SttStatus>(failure);
  if (status.status == 401) {
    return "Groq refused the API key (401): set it again with \u201CVoice: Set Groq API Key\u201D";
  }
  // A 403 without this phrase gets the general message below, with the start of its body.
  if (status.status == 403 && ascii_lower(status.body).find("access denied") != std::string::npos) {
    return "Groq refuses this network (403), as it does behind some VPNs: leave ZOLTMIRVA out of the VPN (split "
           "tunneling) or turn the VPN off";
  }
  if (status.status == 429) return "Groq's limit for your key is reached for now (429): try again in a minute";
  return fmt::format("Speech to text failed (HTTP {}): {}", status.status, first_body_characters(status.body, 160));
}

TranscriptOutcome no_wav_outcome(NoWavReason reason) {
  // Too short and silent takes give the same answer; only a missing recording is put down to the
  // microphone.
  if (reason == NoWavReason::NoRecorder) {
    return TranscriptOutcome{false, {}, DictationFailure::Microphone, "The microphone did not answer"};
  }
  return TranscriptOutcome{false, {}, DictationFailure::NothingHeard, "Nothing was heard"};
}

TranscriptOutcome transcribe_wav(const std::string& wav, const DictationConfig& config, const EngineTimings& timings,
                                 const SttSender& send) {
  SttParams params;
  params.url = config.url;
  params.key = config.key.value_or(std::string());
  params.language = config.language;
  params.connect = timings.stt_connect;
  params.total = timings.stt_total;
  // Started before the first request, so the logged time includes the retry wait and the second
  // request.
  const auto start = std::chrono::steady_clock::now();
  const SttOutcome result = request_with_retry(wav, params, timings, send);
  if (!std::holds_alternative<SttText>(result)) {
    dictation_log(fmt::format("stt: FAILED after {:.1f}s: {}", seconds_since(start), stt_failure_debug(result)));
    return TranscriptOutcome{false, {}, DictationFailure::Service, stt_failure_message(result)};
  }
  const std::string& heard = std::get<SttText>(result).text;
  // Logs the length before the clean-up, not the words themselves.
  dictation_log(fmt::format("stt: ok in {:.1f}s, {} chars", seconds_since(start), base::code_point_count(heard)));
  std::string cleaned = clean_transcript(heard, config);
  // The clean-up can leave nothing of a text that was received, so the test is made on its result.
  if (cleaned.empty()) {
    return TranscriptOutcome{false, {}, DictationFailure::NothingHeard, "No words were recognized"};
  }
  // The reason is only a filler here; readers must look at done first.
  return TranscriptOutcome{true, std::move(cleaned), DictationFailure::Service, {}};
}

// The shared pointer keeps the engine alive until this thread ends.
void take_transcribe(Take take, std::shared_ptr<DictationEngine> engine) {
  // Sent first, so that restoring does not wait for the recorder or the service.
  engine->send_duck(Restore{});
  const WavAnswer wav = take_to_wav(engine->mic(), engine->timings().recorder_wait);
  TranscriptOutcome outcome;
  if (const auto* made = std::get_if<TakeWav>(&wav)) {
    outcome = transcribe_wav(made->bytes, take.config, engine->timings());
  } else {
    outcome = no_wav_outcome(std::get<NoWavReason>(wav));
  }
  // Called for failures too and before the host is looked up, so the engine learns of the end even
  // when nobody can be told.
  if (engine->finish_transcription(take.number)) return;  // cancelled meanwhile: the result is dropped
  const auto host = engine->host();
  if (!host) return;
  DictationEvent event{.take = take.number, .trigger = take.trigger};
  if (outcome.done) {
    event.phase = DictationPhase::Done;
    event.text = std::move(outcome.text);
  } else {
    event.phase = DictationPhase::Failed;
    event.reason = outcome.reason;
    event.message = std::move(outcome.message);
  }
  host->emit_dictation_event(event);
}

}  // namespace zolt::dictation
