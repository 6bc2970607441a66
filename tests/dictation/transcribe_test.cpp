/*
 * Runs transcribe_wav against a FakeStt server with scripted answers and checks which models were
 * asked, in what order, and which text or message came out. The server's request log is the
 * evidence for retries: it shows whether a second request was made and for which model. The other
 * tests cover a timeout and the functions that turn a failed request or a missing WAV into a
 * message for the user.
 */
#include "dictation/transcribe.h"

#include <gtest/gtest.h>

#include "fake_stt.h"

namespace zolt::dictation {
namespace {

DictationConfig config_for(const test::FakeStt& service) {
  DictationConfig config;
  config.url = service.url();
  config.key = "sk-test";
  // With this and clean_fillers on, the expected texts differ from the raw answers: "um hello
  // there" becomes "hello there.".
  config.punctuate = true;
  config.clean_fillers = true;
  return config;
}

EngineTimings quick() {
  EngineTimings timings;
  // Keeps the pause before a second request short, so the rows that retry finish quickly.
  timings.retry_wait = std::chrono::milliseconds(10);
  timings.stt_total = std::chrono::seconds(20);
  return timings;
}

struct RetryCase {
  // The server repeats the last answer, so one request too many would still be answered; it shows
  // up as an extra entry in models.
  std::vector<std::string> answers;
  std::vector<std::string> models;  // the models asked, in order
  bool done;
  // Holds the text when done is true and the error message otherwise.
  std::string text_or_message;
};

class TranscriptionRetries : public testing::TestWithParam<RetryCase> {};

TEST_P(TranscriptionRetries, RetryOnceAndFallBackOnlyWhereItHelps) {
  const auto& c = GetParam();
  test::FakeStt service(c.answers);
  // Four bytes are enough here, because the answers are scripted and do not depend on the audio.
  const auto outcome = transcribe_wav("RIFF", config_for(service), quick());
  EXPECT_EQ(service.models(), c.models);
  EXPECT_EQ(outcome.done, c.done);
  EXPECT_EQ(outcome.done ? outcome.text : outcome.message, c.text_or_message);
}

const std::string kLarge = "whisper-large-v3";
const std::string kTurbo = "whisper-large-v3-turbo";

// 429, 500 and 503 lead to one more request with the turbo model, while 401, 403 and 413 end after
// the first. A 403 gets the VPN advice only when its body says "access denied", in any letter
// case; "forbidden" gets the generic message. An answer of nothing but fillers is an HTTP success
// but still not done, since no words are left after cleaning.
INSTANTIATE_TEST_SUITE_P(
    Table, TranscriptionRetries,
    testing::Values(
        RetryCase{{"text:um hello there"}, {kLarge}, true, "hello there."},
        // A busy service: the turbo model's text is the result.
        RetryCase{{"status:503:busy", "text:from turbo"}, {kLarge, kTurbo}, true, "from turbo."},
        // The second failure is dropped: the first one is reported, with the generic message.
        RetryCase{{"status:500:boom", "status:401:no"}, {kLarge, kTurbo}, false, "Speech to text failed (HTTP 500): boom"},
        RetryCase{{"status:429:later", "status:429:later"},
                  {kLarge, kTurbo},
                  false,
                  "Groq's limit for your key is reached for now (429): try again in a minute"},
        // A refused key is never retried.
        RetryCase{{"status:401:bad key"},
                  {kLarge},
                  false,
                  "Groq refused the API key (401): set it again with \u201CVoice: Set Groq API Key\u201D"},
        RetryCase{{"status:403:<h1>Access DENIED</h1>"},
                  {kLarge},
                  false,
                  "Groq refuses this network (403), as it does behind some VPNs: leave ZOLTMIRVA out of the VPN "
                  "(split tunneling) or turn the VPN off"},
        RetryCase{{"status:403:forbidden"}, {kLarge}, false, "Speech to text failed (HTTP 403): forbidden"},
        RetryCase{{"status:413:too big"}, {kLarge}, false, "Speech to text failed (HTTP 413): too big"},
        // Only fillers came back.
        RetryCase{{"text:um, uh"}, {kLarge}, false, "No words were recognized"}));

TEST(Transcription, ATransportFailureIsRetriedOnceWithTheSameModel) {
  // The first request times out; the second one answers 429, which is the result: no third request.
  test::FakeStt service({"hang", "status:429:later"});
  auto timings = quick();
  // Lets the hanging first request end after 800 ms instead of the 20 seconds from quick().
  timings.stt_total = std::chrono::milliseconds(800);
  const auto outcome = transcribe_wav("RIFF", config_for(service), timings);
  // Unlike a 503, a transport failure keeps the large model for the second try. The 429 that
  // follows would bring in the turbo model as a first answer, but here the one retry is already
  // used.
  EXPECT_EQ(service.models(), (std::vector<std::string>{kLarge, kLarge}));
  EXPECT_FALSE(outcome.done);
  EXPECT_EQ(outcome.message, "Groq's limit for your key is reached for now (429): try again in a minute");
}

TEST(Transcription, TheGenericMessageShowsTheFirst160Characters) {
  const std::string body(200, 'z');
  // The 200 characters of the body are cut to 160, so a long error page cannot flood the message.
  EXPECT_EQ(stt_failure_message(SttStatus{418, body}), "Speech to text failed (HTTP 418): " + body.substr(0, 160));
  EXPECT_EQ(stt_failure_message(SttTransport{"refused"}), "Speech to text could not be reached (refused)");
}

// A take that is too short or silent counts as nothing heard, while a recorder that does not
// answer is a microphone failure, so the user learns whether to speak again or look at the device.
TEST(Transcription, MissingWavsBecomeTheirFailures) {
  EXPECT_EQ(no_wav_outcome(NoWavReason::TooShort).message, "Nothing was heard");
  EXPECT_EQ(no_wav_outcome(NoWavReason::Silent).reason, DictationFailure::NothingHeard);
  EXPECT_EQ(no_wav_outcome(NoWavReason::NoRecorder).message, "The microphone did not answer");
  EXPECT_EQ(no_wav_outcome(NoWavReason::NoRecorder).reason, DictationFailure::Microphone);
}

}  // namespace
}  // namespace zolt::dictation
