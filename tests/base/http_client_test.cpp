/*
 * Drives the HTTP client against a fake local service whose replies are scripted when it is
 * constructed. Each test fills in a request, sends it with a blocking call and looks at either the
 * answer or the kind of error. A reply with an error status still counts as an answer; errors
 * stand for requests that were refused, cut short or never completed.
 */
#include "base/http_client.h"

#include <gtest/gtest.h>

#include <thread>

#include "dictation/fake_stt.h"

namespace zolt::base {
namespace {

using namespace std::chrono_literals;

TEST(HttpClient, SendsMultipartPartsAndReadsTheAnswer) {
  test::FakeStt service({"text:heard"});
  HttpRequest request;
  request.method = "POST";
  request.url = service.url();
  request.headers = {{"Authorization", "Bearer k"}};
  // A part with two values arrives as a form field; the one that also has a file name and a
  // content type arrives as a file.
  request.parts = {{"model", "m1"}, {"file", "RIFFdata", "take.wav", "audio/wav"}};
  const auto answer = http_request(request);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, R"({"text": "heard"})");
  EXPECT_EQ(answer->header("content-type"), "application/json");
  const Json sent = service.requests().at(0);
  EXPECT_EQ(sent["authorization"], "Bearer k");
  EXPECT_EQ(sent["fields"]["model"], "m1");
  EXPECT_EQ(sent["file"]["filename"], "take.wav");
  // The eight bytes are the length of "RIFFdata".
  EXPECT_EQ(sent["file"]["bytes"], 8);
}

TEST(HttpClient, AnswersOfAnyStatusAreAnswers) {
  test::FakeStt service({"status:503:busy"});
  HttpRequest request{.method = "POST", .url = service.url(), .body = std::string("x")};
  const auto answer = http_request(request);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 503);
  EXPECT_EQ(answer->body, "busy");
}

TEST(HttpClient, RefusesAnswersOverTheCap) {
  test::FakeStt service({"json:" + std::string(5000, 'a')});
  // The reply carries at least 5000 bytes against a cap of 1000, and the result is an error rather
  // than a shortened body.
  HttpRequest request{.method = "POST", .url = service.url(), .body = std::string("x"), .max_answer_bytes = 1000};
  const auto answer = http_request(request);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, HttpErrorKind::TooLarge);
}

TEST(HttpClient, BodySinkTakesThePiecesWithTheHeadAndCanStopThem) {
  // Two replies are scripted because the test sends two requests, the second to be stopped by its
  // sink.
  test::FakeStt service({"status:201:" + std::string(70000, 'b'), "json:" + std::string(70000, 'c')});
  std::string seen;
  long status = 0;
  HttpRequest request{.method = "POST", .url = service.url(), .body = std::string("x"), .max_answer_bytes = 10};
  request.body_sink = [&](const HttpAnswer& head, std::string_view piece) {
    status = head.status;
    seen.append(piece);
    return true;
  };
  const auto answer = http_request(request);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(status, 201);
  EXPECT_EQ(seen, std::string(70000, 'b'));  // the cap on kept answers does not apply to a sink
  EXPECT_TRUE(answer->body.empty());

  // The same request is sent again with only the sink replaced; returning false ends the transfer
  // with its own error kind.
  request.body_sink = [](const HttpAnswer&, std::string_view) { return false; };
  const auto stopped = http_request(request);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind, HttpErrorKind::Stopped);
}

TEST(HttpClient, TimesOutAndCanBeCancelled) {
  test::FakeStt service({"hang"});
  HttpRequest request{.method = "POST", .url = service.url(), .body = std::string("x")};
  request.total_timeout = 500ms;
  auto answer = http_request(request);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, HttpErrorKind::Timeout);

  std::atomic<bool> cancel{false};
  // With the 500 ms limit left in place, a slow machine could report a timeout before the
  // cancellation is noticed.
  request.total_timeout.reset();
  // The request holds only the flag's address, so the flag has to live until the call returns.
  request.cancel = &cancel;
  std::thread canceller([&] {
    // The delay lets the request get under way, so that the flag interrupts a wait in progress.
    std::this_thread::sleep_for(300ms);
    cancel = true;
  });
  answer = http_request(request);
  // Joined before the assertions, since a failed one returns from the test and destroying a thread
  // that is still joinable ends the whole program.
  canceller.join();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, HttpErrorKind::Cancelled);
  EXPECT_EQ(answer.error().message, "the request was cancelled");
}

TEST(HttpClient, OnlyHttpAndHttpsAreSpoken) {
  const auto answer = http_request(HttpRequest{.url = "file:///etc/passwd"});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, HttpErrorKind::Transport);
}

}  // namespace
}  // namespace zolt::base
