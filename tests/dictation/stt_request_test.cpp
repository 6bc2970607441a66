/*
 * Sends a small fake recording through stt_request to a FakeStt server and checks both ends: the
 * request the server logged and the outcome that came back. An outcome is one of three
 * alternatives: the text, an HTTP status with its body, or a transport failure when no readable
 * answer arrived. params_for gives most tests their address, key and time limits. The boundary,
 * the form body and the log form of failures are checked by direct calls, without a server.
 */
#include "dictation/stt_request.h"

#include <gtest/gtest.h>

#include "fake_stt.h"

namespace zolt::dictation {
namespace {

// The length is given because the bytes include zeros: without it the string would end at the
// first one, after 5 of its 20 bytes.
const std::string kWav("RIFF\x24\0\0\0WAVEfmt fake", 20);

SttParams params_for(const test::FakeStt& service, std::optional<std::string> language = std::nullopt) {
  SttParams params;
  params.url = service.url();
  // The blanks are deliberate. The header must read "Bearer sk-test", so the key has to be trimmed
  // before it is sent.
  params.key = "  sk-test  ";
  params.language = std::move(language);
  params.connect = std::chrono::seconds(5);
  // Bounds the whole request, so a server that stays silent makes a test fail instead of blocking
  // it.
  params.total = std::chrono::seconds(20);
  return params;
}

TEST(SttRequest, SendsTheMultipartFormTheServiceExpects) {
  // The padding around the answer has to be gone from the outcome, which is compared with "hello
  // world".
  test::FakeStt service({"text:  hello world  "});
  const auto outcome = stt_request(kWav, params_for(service, "hr"), kFirstModel);
  EXPECT_EQ(outcome, SttOutcome(SttText{"hello world"}));
  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 1u);
  const Json& request = requests[0];
  EXPECT_EQ(request["path"], "/openai/v1/audio/transcriptions");
  EXPECT_EQ(request["authorization"], "Bearer sk-test");
  EXPECT_EQ(request["accept"], "application/json");
  EXPECT_EQ(request["userAgent"], "ZOLTMIRVA/0.17.2");
  // The rest of the boundary changes with every request, so only its start can be compared.
  EXPECT_TRUE(request["contentType"].get<std::string>().starts_with("multipart/form-data; boundary=zolt-"));
  EXPECT_EQ(request["fields"], Json({{"model", "whisper-large-v3"}, {"response_format", "json"},
                                     {"temperature", "0"}, {"language", "hr"}}));
  EXPECT_EQ(request["file"]["name"], "file");
  EXPECT_EQ(request["file"]["filename"], "take.wav");
  EXPECT_EQ(request["file"]["type"], "audio/wav");
  // All 20 bytes arrive, which shows that the zero bytes inside did not cut the upload short.
  EXPECT_EQ(request["file"]["bytes"], kWav.size());
}

TEST(SttRequest, LeavesTheLanguageOutWhenNoneIsSet) {
  test::FakeStt service({"text:x"});
  (void)stt_request(kWav, params_for(service), kFallbackModel);
  const Json fields = service.requests().at(0)["fields"];
  // With no language the field is left out altogether, not sent empty.
  EXPECT_FALSE(fields.contains("language"));
  EXPECT_EQ(fields["model"], "whisper-large-v3-turbo");
}

// JSON that parses but holds no text string, be it an array or a number under "text", counts as an
// empty text and not as a failure. A body that is not JSON at all, like the HTML page at the end,
// is a transport failure.
TEST(SttRequest, ClassifiesTheAnswers) {
  struct Case {
    std::string answer;
    SttOutcome expected;
  };
  const std::vector<Case> cases = {
      {"status:429:slow down", SttStatus{429, "slow down"}},
      {"status:401:{\"error\":\"bad key\"}", SttStatus{401, "{\"error\":\"bad key\"}"}},
      {"json:{\"language\":\"en\"}", SttText{""}},  // no "text" member
      {"json:[1,2]", SttText{""}},
      {"json:{\"text\":5}", SttText{""}},
  };
  for (const auto& c : cases) {
    // A new server for each case, since a server takes its list of answers at the start.
    test::FakeStt service({c.answer});
    EXPECT_EQ(stt_request(kWav, params_for(service), kFirstModel), c.expected) << c.answer;
  }
  test::FakeStt html({"json:<html>busy</html>"});
  const auto outcome = stt_request(kWav, params_for(html), kFirstModel);
  ASSERT_TRUE(std::holds_alternative<SttTransport>(outcome));
  EXPECT_TRUE(std::get<SttTransport>(outcome).message.starts_with("the answer was not read: "));
}

TEST(SttRequest, AServiceThatNeverAnswersIsATransportFailureAfterTheLimit) {
  test::FakeStt service({"hang"});
  auto params = params_for(service);
  // Shortened from 20 seconds so that the test does not have to wait that long for the limit.
  params.total = std::chrono::milliseconds(700);
  const auto outcome = stt_request(kWav, params, kFirstModel);
  ASSERT_TRUE(std::holds_alternative<SttTransport>(outcome));
  // The first letter is left out so that both "Timed out" and "timed out" match.
  EXPECT_NE(std::get<SttTransport>(outcome).message.find("imed out"), std::string::npos)
      << std::get<SttTransport>(outcome).message;
}

TEST(SttRequest, NothingListeningIsATransportFailure) {
  SttParams params;
  // Relies on nothing listening on port 1 of this machine, so the connection is refused.
  params.url = "http://127.0.0.1:1/openai/v1/audio/transcriptions";
  EXPECT_TRUE(std::holds_alternative<SttTransport>(stt_request(kWav, params, kFirstModel)));
}

TEST(SttRequest, BoundariesAreFreshAndBodiesExact) {
  const std::string a = stt_boundary();
  EXPECT_NE(a, stt_boundary());
  // "zolt-" is 5 characters, followed by 32 that differ between calls.
  EXPECT_EQ(a.size(), 5u + 32u);
  // Compared byte for byte because multipart is strict: lines end in CRLF, each part opens with
  // "--" and the boundary, and the last boundary is followed by another "--".
  EXPECT_EQ(stt_multipart_body("B", "WAV", "m", std::nullopt),
            "--B\r\nContent-Disposition: form-data; name=\"model\"\r\n\r\nm\r\n"
            "--B\r\nContent-Disposition: form-data; name=\"response_format\"\r\n\r\njson\r\n"
            "--B\r\nContent-Disposition: form-data; name=\"temperature\"\r\n\r\n0\r\n"
            "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"take.wav\"\r\n"
            "Content-Type: audio/wav\r\n\r\nWAV\r\n--B--\r\n");
}

TEST(SttRequest, FailuresReadInTheLogsDebugForm) {
  // Quotes and line breaks in the message are escaped, so a failure stays on a single log line.
  EXPECT_EQ(stt_failure_debug(SttTransport{"no \"route\"\n"}), "Network(\"no \\\"route\\\"\\n\")");
  EXPECT_EQ(stt_failure_debug(SttStatus{503, "busy"}), "Http(503, \"busy\")");
}

}  // namespace
}  // namespace zolt::dictation
