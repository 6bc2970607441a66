/*
 * Starts voice receivers on real loopback ports and talks to them with raw HTTP text, so that
 * malformed heads and lengths can be sent exactly as written. In the fixture, start() installs a
 * callback that records each utterance under a mutex and, when an answer is set, replies by id
 * from another thread; the waiting request then carries that reply. Tests must set answer and
 * window_open before they post, and call start() before any request, because the port and token
 * come from it. The last tests cover the token and the discovery file by which a running receiver
 * is announced.
 */
#include "dictation/voice_receiver.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "dictation/voice_discovery.h"
#include "support/file_text.h"
#include "support/eventually.h"
#include "support/loopback_client.h"
#include "support/slow_clients.h"
#include "support/temp_dir.h"

namespace zolt::dictation {
namespace {

// A receiver on a real loopback port whose "window" records utterances and may answer them.
class VoiceReceiverTest : public ::testing::Test {
 protected:
  // Must run before request() or post(), since it fills in receiver and port. ASSERT_TRUE only
  // leaves this function on failure, so the calling test would go on with a null receiver.
  void start(VoiceReceiverOptions options = {}) {
    // A wait of 2,500 ms is replaced by 600 so that unanswered requests finish sooner; another
    // value is kept as passed. A test that asks for exactly 2,500 also gets 600.
    options.reply_wait_ms = options.reply_wait_ms == 2'500 ? 600 : options.reply_wait_ms;
    // This overrides whatever drain time the caller passed.
    options.drain_ms = 50;
    auto started = start_voice_receiver(
        [this](const Utterance& utterance) {
          // The callback and the test body can touch seen from different threads, so both sides
          // take the same mutex.
          std::lock_guard lock(mutex);
          seen.push_back(utterance);
          if (answer) {
            // The thread below is detached and can outlive this callback, so it gets its own
            // copies of the id and the reply. The copied shared_ptr also keeps the receiver state
            // alive until reply() returns.
            auto state = receiver;
            const auto id = utterance.id;
            const auto reply = *answer;
            std::thread([state, id, reply] { state->reply(id, reply); }).detach();
          }
          // The return value says whether a window took the utterance; with false the request is
          // answered as not handled, even if a reply was sent.
          return window_open;
        },
        options);
    ASSERT_TRUE(started);
    receiver = started->state;
    port = started->port;
  }

  // Each header line in extra_headers must bring its own "\r\n", because the format adds only the
  // blank line that ends the head. Without a token the receiver's real one is sent, while an empty
  // string sends an empty bearer. Content-Length always matches the body here, so tests of wrong
  // lengths build their own head.
  std::string request(std::string_view method, std::string_view path, std::string_view body,
                      std::string_view extra_headers = {}, std::optional<std::string> token = {}) {
    const std::string bearer = token ? *token : receiver->token();
    const std::string head =
        fmt::format("{} {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nAuthorization: Bearer {}\r\nContent-Length: {}\r\n{}\r\n",
                    method, path, port, bearer, body.size(), extra_headers);
    return test::loopback_round_trip(port, head + std::string(body));
  }

  std::string post(std::string_view body, std::string_view extra_headers = {}) {
    return request("POST", "/voice", body, extra_headers);
  }

  // Returns a copy made under the lock, so a test can inspect it while the callback may still add
  // to seen.
  std::vector<Utterance> utterances() {
    std::lock_guard lock(mutex);
    return seen;
  }

  std::shared_ptr<VoiceReceiverState> receiver;
  std::uint16_t port = 0;
  std::mutex mutex;
  std::vector<Utterance> seen;
  // Without a value the callback only records, and the request runs into its reply wait.
  std::optional<VoiceReply> answer;
  bool window_open = true;
};

// If the reply has no line end, find gives npos and the whole text is returned, which then shows
// up in the failed comparison.
std::string status_of(const std::string& reply) { return reply.substr(0, reply.find("\r\n")); }
// The body starts four bytes after the position found, past the "\r\n\r\n" itself. A reply without
// that separator gives an empty string.
std::string body_of(const std::string& reply) {
  const auto end = reply.find("\r\n\r\n");
  return end == std::string::npos ? "" : reply.substr(end + 4);
}

TEST_F(VoiceReceiverTest, AnAnsweredUtteranceRepliesWithWhatTheWindowSaid) {
  answer = VoiceReply{true, "Sent to the agent"};
  start();
  // The text is trimmed before the window sees it, and the unknown member "extra" is ignored, not
  // refused.
  const std::string reply = post(R"({"text": "  send it  ", "source": "stream deck", "extra": 1})");
  EXPECT_EQ(status_of(reply), "HTTP/1.1 200 OK");
  EXPECT_NE(reply.find("Content-Type: application/json\r\n"), std::string::npos);
  EXPECT_EQ(body_of(reply), R"({"handled":true,"said":"Sent to the agent"})");
  const auto seen_now = utterances();
  ASSERT_EQ(seen_now.size(), 1u);
  EXPECT_EQ(utterance_json(seen_now[0]).dump(), R"({"id":1,"text":"send it","source":"stream deck"})");
}

TEST_F(VoiceReceiverTest, WithoutAnAnswerTheRequestIsNotHandledAndALateReplyIsDropped) {
  start();
  // No answer is set, so this post lasts for the whole reply wait of 600 ms before it is reported
  // as not handled.
  EXPECT_EQ(body_of(post(R"({"text": "stop"})")), R"({"handled":false})");
  ASSERT_EQ(utterances().size(), 1u);
  EXPECT_EQ(utterances()[0].source, std::nullopt);
  // Utterance 1 is no longer waited for, so reply() returns false and the text goes nowhere.
  EXPECT_FALSE(receiver->reply(1, VoiceReply{true, "too late"}));
}

TEST_F(VoiceReceiverTest, BlankTextIsNotHandledAndUsesNoNumber) {
  answer = VoiceReply{true, std::nullopt};
  start();
  // Blank text gets a normal JSON answer without reaching the callback. The next utterance having
  // id 1 proves that no number was spent on it.
  EXPECT_EQ(body_of(post(R"({"text": "   "})")), R"({"handled":false})");
  EXPECT_TRUE(utterances().empty());
  // A source of spaces counts as no source. A reply without words leaves "said" out of the answer
  // altogether.
  EXPECT_EQ(body_of(post(R"({"text": "read it", "source": "   "})")), R"({"handled":true})");
  ASSERT_EQ(utterances().size(), 1u);
  EXPECT_EQ(utterances()[0].id, 1u);
  EXPECT_EQ(utterances()[0].source, std::nullopt);
}

TEST_F(VoiceReceiverTest, WithoutAWindowNothingIsHandled) {
  window_open = false;
  // The answer is set on purpose: the callback still sends it, yet its return value of false must
  // decide the outcome.
  answer = VoiceReply{true, "never"};
  start();
  EXPECT_EQ(body_of(post(R"({"text": "stop"})")), R"({"handled":false})");
}

TEST_F(VoiceReceiverTest, LongSourcesAndRepliesAreCut) {
  // The reply is 204 bytes long and is cut to its first 120, so "tail" is lost.
  answer = VoiceReply{true, std::string(200, 'x') + "tail"};
  start();
  // The first character takes two bytes. Of 61 characters 40 are kept, that one and 39 of "s",
  // which makes 41 bytes: the cut counts characters, not bytes.
  const std::string source = "\xC5\xBE" + std::string(60, 's');
  const std::string reply = post(fmt::format(R"({{"text": "go", "source": "{}"}})", source));
  EXPECT_EQ(body_of(reply), R"({"handled":true,"said":")" + std::string(120, 'x') + "\"}");
  ASSERT_EQ(utterances().size(), 1u);
  EXPECT_EQ(utterances()[0].source, "\xC5\xBE" + std::string(39, 's'));
}

// One request that must be refused, with the status line expected for it after "HTTP/1.1 ".
struct Refusal {
  // Becomes part of the test's name, so it must be unique in the table and use only letters,
  // digits and underscores.
  const char* name;
  std::string method;
  std::string path;
  std::string body;
  std::string headers;
  // No value means the receiver's real token, so that the row fails for its own reason and not for
  // a missing credential.
  std::optional<std::string> token;
  std::string status;
};

// Joins the receiver fixture with a table row, so each row gets a fresh receiver and an empty list
// of utterances.
class VoiceRefusals : public VoiceReceiverTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(VoiceRefusals, AnswersTheFirstFailedCheck) {
  start();
  const Refusal& r = GetParam();
  EXPECT_EQ(status_of(request(r.method, r.path, r.body, r.headers, r.token)), "HTTP/1.1 " + r.status);
  // A refused request must not reach the window at all, whatever status it was given.
  EXPECT_TRUE(utterances().empty());
}

// A valid offer, so rows that use it can only fail on their method, path, headers or token.
const std::string kOffer = R"({"text":"hi"})";

// Each row breaks one rule, except "wrong_path_before_method", which breaks two: its 404 shows
// that the path is checked before the method. An Origin header is refused by its mere presence,
// even with an empty value.
INSTANTIATE_TEST_SUITE_P(
    Table, VoiceRefusals,
    ::testing::Values(
        Refusal{"get", "GET", "/voice", kOffer, "", {}, "405 Method Not Allowed"},
        Refusal{"query_string", "POST", "/voice?x=1", kOffer, "", {}, "404 Not Found"},
        Refusal{"trailing_slash", "POST", "/voice/", kOffer, "", {}, "404 Not Found"},
        Refusal{"wrong_path_before_method", "GET", "/other", kOffer, "", {}, "404 Not Found"},
        Refusal{"origin_even_empty", "POST", "/voice", kOffer, "Origin: \r\n", {}, "403 Forbidden"},
        Refusal{"web_origin", "POST", "/voice", kOffer, "Origin: https://example.com\r\n", {}, "403 Forbidden"},
        Refusal{"wrong_token", "POST", "/voice", kOffer, "", std::string(32, '0'), "401 Unauthorized"},
        Refusal{"empty_token", "POST", "/voice", kOffer, "", std::string(), "401 Unauthorized"},
        Refusal{"transfer_encoding", "POST", "/voice", kOffer, "Transfer-Encoding: chunked\r\n", {},
                "411 Length Required"},
        Refusal{"not_json", "POST", "/voice", "hello", "", {}, "400 Bad Request"},
        Refusal{"no_text", "POST", "/voice", R"({"source":"x"})", "", {}, "400 Bad Request"},
        Refusal{"text_not_string", "POST", "/voice", R"({"text":5})", "", {}, "400 Bad Request"},
        Refusal{"source_not_string", "POST", "/voice", R"({"text":"a","source":3})", "", {}, "400 Bad Request"},
        Refusal{"repeated_member", "POST", "/voice", R"({"text":"a","text":"b"})", "", {}, "400 Bad Request"},
        Refusal{"trailing_text", "POST", "/voice", R"({"text":"a"} x)", "", {}, "400 Bad Request"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST_F(VoiceReceiverTest, HostMustBeThisPortOnLoopback) {
  start();
  // The host argument is a complete header line with its line end, or empty to send no Host header
  // at all. The port is part of the check, so the right address with port + 1 is refused too.
  const auto with_host = [&](const std::string& host) {
    const std::string head = fmt::format(
        "POST /voice HTTP/1.1\r\n{}Authorization: Bearer {}\r\nContent-Length: {}\r\n\r\n", host, receiver->token(),
        kOffer.size());
    return status_of(test::loopback_round_trip(port, head + kOffer));
  };
  EXPECT_EQ(with_host(fmt::format("Host: localhost:{}\r\n", port)), "HTTP/1.1 200 OK");
  EXPECT_EQ(with_host(fmt::format("Host: evil.example:{}\r\n", port)), "HTTP/1.1 403 Forbidden");
  EXPECT_EQ(with_host(fmt::format("Host: 127.0.0.1:{}\r\n", port + 1)), "HTTP/1.1 403 Forbidden");
  EXPECT_EQ(with_host(""), "HTTP/1.1 403 Forbidden");
}

TEST_F(VoiceReceiverTest, LengthRulesAndTheBodyLimit) {
  start();
  // The length argument holds complete header lines, so a test can send none, one or two of them
  // whatever the body's real size.
  const auto with_length = [&](const std::string& length, const std::string& body) {
    const std::string head =
        fmt::format("POST /voice HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nAuthorization: Bearer {}\r\n{}\r\n", port,
                    receiver->token(), length);
    return status_of(test::loopback_round_trip(port, head + body));
  };
  EXPECT_EQ(with_length("", kOffer), "HTTP/1.1 411 Length Required");
  // A length that is no number is treated like a missing one, with 411, while the signed and
  // repeated forms below get 400.
  EXPECT_EQ(with_length("Content-Length: twelve\r\n", kOffer), "HTTP/1.1 411 Length Required");
  // A sign or a second length is read differently by other parsers: refused, never guessed at.
  EXPECT_EQ(with_length(fmt::format("Content-Length: +{}\r\n", kOffer.size()), kOffer), "HTTP/1.1 400 Bad Request");
  // Two lengths are refused even when they agree.
  EXPECT_EQ(with_length(fmt::format("Content-Length: {0}\r\nContent-Length: {0}\r\n", kOffer.size()), kOffer),
            "HTTP/1.1 400 Bad Request");
  // Header names are compared without regard to case, so the lower-case spelling counts as a
  // second length.
  EXPECT_EQ(with_length(fmt::format("Content-Length: {}\r\ncontent-length: 0\r\n", kOffer.size()), kOffer),
            "HTTP/1.1 400 Bad Request");
  // No body is sent: the declared length alone, one byte above the limit, is enough for the
  // refusal.
  EXPECT_EQ(with_length("Content-Length: 65537\r\n", ""), "HTTP/1.1 413 Content Too Large");
  // Exactly the limit is read and parsed: a padded offer of 65,536 bytes.
  std::string padded = R"({"text":"hi"})";
  // The offer is 13 bytes, so 65,523 spaces follow it. JSON allows white space after the value, so
  // the padded body still parses.
  padded += std::string(65'536 - padded.size(), ' ');
  EXPECT_EQ(with_length("Content-Length: 65536\r\n", padded), "HTTP/1.1 200 OK");
}

TEST_F(VoiceReceiverTest, AnOversizedOrUnfinishedHeadIs431) {
  start();
  // The fill value alone is 17,000 bytes, while the request below stays tiny but lacks the blank
  // line that ends a head. Both get the same status.
  const std::string big = "POST /voice HTTP/1.1\r\nX-Fill: " + std::string(17'000, 'a') + "\r\n\r\n";
  EXPECT_EQ(status_of(test::loopback_round_trip(port, big)), "HTTP/1.1 431 Request Header Fields Too Large");
  EXPECT_EQ(status_of(test::loopback_round_trip(port, "POST /voice HTTP/1.1\r\nHost: x")),
            "HTTP/1.1 431 Request Header Fields Too Large");
}

TEST_F(VoiceReceiverTest, ASlowHeadIsCutOffAtItsDeadline) {
  VoiceReceiverOptions options;
  // The short deadline keeps the test quick; the trickled head below has no blank line at its end,
  // so only the deadline can finish the request.
  options.head_deadline_ms = 300;
  start(options);
  auto fd = test::connect_loopback(port);
  ASSERT_TRUE(fd);
  test::Trickle trickle(fd.get(), "POST /voice HTTP/1.1\r\nHost: 127.0.0.1\r\n", 100);
  // The connection is closed without a status line, unlike the unfinished head above, which is
  // answered with 431.
  EXPECT_TRUE(test::closed_without_answer(fd.get()));
}

// Two hundred local processes that trickle a head a byte every few seconds, from 127.0.0.1 like every
// real client, are far more than the sixteen requests served at once: a real voice command is answered.
TEST_F(VoiceReceiverTest, SlowClientsDoNotStarveARealCommand) {
  answer = VoiceReply{true, "done"};
  VoiceReceiverOptions options;
  options.head_deadline_ms = 5'000;
  start(options);
  test::SlowClients crowd(port, "POST /voice HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  // The command is sent only once at least 200 slow connections have been made, so that it really
  // competes with the crowd.
  ASSERT_TRUE(test::eventually([&] { return crowd.made() >= 200; }));
  const auto started = std::chrono::steady_clock::now();
  const std::string reply = post(R"({"text":"open the terminal"})");
  test::report_answer_time("the voice receiver", std::chrono::steady_clock::now() - started, crowd);
  // Getting the window's own words back shows that the command went all the way through the
  // callback, not merely that some answer came.
  EXPECT_EQ(body_of(reply), R"({"handled":true,"said":"done"})") << reply;
}

TEST(VoiceToken, IsThirtyTwoHexDigitsAndDiffersPerStart) {
  // Both receivers are alive at the same time, so each needs its own port as well as its own
  // token.
  auto a = start_voice_receiver([](const Utterance&) { return false; });
  auto b = start_voice_receiver([](const Utterance&) { return false; });
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->state->token().size(), 32u);
  EXPECT_EQ(a->state->token().find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a->state->token(), b->state->token());
}

TEST(VoiceDiscoveryFile, IsPrivateAndSweepsWhatEndedRunsLeft) {
  test::TempDir dir;
  const std::string folder = dir / "voice";
  // A process id that cannot be running (above the kernel's limit), the current one, and others.
  dir.write("voice/4194304.json", "{}");
  dir.write("voice/1.json", "{}");  // init is always running
  dir.write("voice/notes.json", "{}");
  dir.write("voice/dictionary.json", "{}");
  dir.write("voice/77.json.tmp", "");
  dir.write("voice/dictation.log", "");
  const auto pid = static_cast<std::uint32_t>(::getpid());
  // Writing the current process's file also sweeps the folder, so the leftovers must exist before
  // this call.
  auto written = write_voice_discovery(folder, {"0.17.2", pid, 4242, std::string(32, 'a')});
  ASSERT_TRUE(written) << app_error_message(written.error());
  EXPECT_EQ(*written, folder + "/" + std::to_string(pid) + ".json");
  // The comparison covers the whole file, with its member order, two-space indent and no line end
  // after the closing brace.
  EXPECT_EQ(test::file_text(*written),
            fmt::format("{{\n  \"app\": \"ZOLTMIRVA\",\n  \"version\": \"0.17.2\",\n  \"pid\": {},\n  \"port\": 4242,\n"
                        "  \"token\": \"{}\",\n  \"path\": \"/voice\"\n}}",
                        pid, std::string(32, 'a')));
  struct stat info{};
  ASSERT_EQ(::stat(written->c_str(), &info), 0);
  // The mask leaves the permission bits only. The file holds the token, so nobody but its owner
  // may read or write it.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_FALSE(std::filesystem::exists(folder + "/4194304.json"));
  EXPECT_FALSE(std::filesystem::exists(folder + "/77.json.tmp"));
  // Process 1 is running, so its file stays. The other names are not a process number followed by
  // ".json" or ".json.tmp", and the program's dictionary is among them, so a wider sweep would
  // destroy user data.
  for (const char* kept : {"1.json", "notes.json", "dictionary.json", "dictation.log"}) {
    EXPECT_TRUE(std::filesystem::exists(folder + "/" + kept)) << kept;
  }
}

}  // namespace
}  // namespace zolt::dictation
