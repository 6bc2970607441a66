// The Content-Length reader over a real pipe, with buffers small enough to split headers and bodies.
#include "lsp/framed_message.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/unique_fd.h"

namespace zolt::lsp {
namespace {

// What one read of the stream gives: a message, the clean end, or an error text.
struct Outcome {
  // Exactly one of the three fields describes an outcome. An empty body still counts as a message,
  // because the optional then holds an empty string instead of nothing.
  std::optional<std::string> message;
  bool end = false;
  std::string error;
};

// Writes `bytes` into a pipe from a thread (so it may exceed the pipe's capacity) and reads every
// outcome until the end or the first error.
std::vector<Outcome> read_all(const std::string& bytes, std::size_t buffer) {
  int fds[2];
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  base::UniqueFd read_end(fds[0]);
  // The thread takes its own copy of the bytes and closes the write end when done. That close is
  // what lets the reader see the end of the stream.
  std::thread writer([fd = fds[1], bytes] {
    std::size_t done = 0;
    while (done < bytes.size()) {
      // A pipe may accept only part of the data, so the loop resumes at the first unwritten byte.
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  });
  BufferedFdReader reader(read_end.get(), buffer);
  std::vector<Outcome> outcomes;
  while (true) {
    auto next = read_framed_message(reader);
    if (!next) {
      outcomes.push_back({std::nullopt, false, next.error()});
      break;
    }
    // There are two layers: a failed result carries an error text, while a successful result with
    // no message inside is the clean end.
    if (!*next) {
      outcomes.push_back({std::nullopt, true, ""});
      break;
    }
    outcomes.push_back({**next, false, ""});
  }
  // The read end goes before the join. When reading stopped early, a writer blocked on a full pipe
  // would otherwise wait forever, and so would the join.
  read_end.reset();
  writer.join();
  return outcomes;
}

struct Case {
  const char* name;
  std::string stream;
  std::vector<std::string> messages;
  // Empty: the stream ends cleanly after the messages.
  std::string error;
};

class FramedMessageTable : public ::testing::TestWithParam<Case> {};

TEST_P(FramedMessageTable, ReadsMessagesThenEndsOrFails) {
  const Case& c = GetParam();
  // With 3 bytes even a short header takes many refills; with 8192 most of these streams fit in
  // one. Both sizes must give the same outcomes.
  for (const std::size_t buffer : {std::size_t{3}, std::size_t{8192}}) {
    SCOPED_TRACE(buffer);
    const auto outcomes = read_all(c.stream, buffer);
    // The extra one is the closing outcome, either the end or the error: "two_in_a_row" gives "a",
    // "bcd" and the end, so three. Asserting the size also guards the indexing below.
    ASSERT_EQ(outcomes.size(), c.messages.size() + 1);
    for (std::size_t i = 0; i < c.messages.size(); ++i) EXPECT_EQ(outcomes[i].message, c.messages[i]);
    if (c.error.empty()) {
      EXPECT_TRUE(outcomes.back().end) << outcomes.back().error;
    } else {
      EXPECT_EQ(outcomes.back().error, c.error);
    }
  }
}

// The line is 9013 bytes long (11 + 9000 + 2), more than either buffer size used by the table can
// hold.
const std::string kTooLong = "X-Padding: " + std::string(9000, 'a') + "\r\n";

// An end of stream inside the headers counts as clean, but inside a body it is an error. A bad
// length also cancels an earlier good one: after "2" and then "x" the block has no length, so
// reading goes on and meets the end. The value 67108865 is one byte more than 64 MiB. The name of
// each case becomes part of the test name, so names must stay unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, FramedMessageTable,
    ::testing::Values(
        Case{"plain", "Content-Length: 2\r\n\r\n{}", {"{}"}, ""},
        Case{"two_in_a_row", "Content-Length: 1\r\n\r\naContent-Length: 3\r\n\r\nbcd", {"a", "bcd"}, ""},
        Case{"lower_case_and_blanks", "  content-length :  5  \r\n\r\nhello", {"hello"}, ""},
        Case{"bare_line_feeds", "Content-Length: 2\n\nhi", {"hi"}, ""},
        Case{"other_headers_around", "Content-Type: x\r\nContent-Length: 2\r\nX-Other: y\r\n\r\nok", {"ok"}, ""},
        Case{"blank_line_before_length_skipped", "\r\n\r\nContent-Length: 2\r\n\r\nok", {"ok"}, ""},
        Case{"plus_sign_allowed", "Content-Length: +2\r\n\r\nok", {"ok"}, ""},
        Case{"later_length_wins", "Content-Length: 9\r\nContent-Length: 2\r\n\r\nok", {"ok"}, ""},
        Case{"empty_body", "Content-Length: 0\r\n\r\n", {""}, ""},
        Case{"line_without_colon_ignored", "garbage\r\nContent-Length: 2\r\n\r\nok", {"ok"}, ""},
        Case{"unparsable_length_forgets_it", "Content-Length: 2\r\nContent-Length: x\r\n\r\n", {}, ""},
        Case{"end_inside_header_block", "Content-Length: 2\r\n", {}, ""},
        Case{"missing_length_then_end", "Content-Type: x\r\n\r\n\r\n", {}, ""},
        Case{"end_inside_body", "Content-Length: 10\r\n\r\nabc", {}, "failed to fill whole buffer"},
        Case{"too_large", "Content-Length: 67108865\r\n\r\n", {}, "language server message too large"},
        Case{"invalid_utf8_body", "Content-Length: 2\r\n\r\n\xff\xfe", {}, "language server sent invalid UTF-8"},
        Case{"invalid_utf8_header", "X: \xff\r\nContent-Length: 2\r\n\r\nok", {}, "stream did not contain valid UTF-8"},
        Case{"header_line_capped", kTooLong + "Content-Length: 2\r\n\r\nok", {}, "header line too long"},
        Case{"multibyte_length_in_bytes", "Content-Length: 2\r\n\r\n\xc3\xa9", {"\xc3\xa9"}, ""}),
    [](const ::testing::TestParamInfo<Case>& each) { return std::string(each.param.name); });

TEST(FramedMessage, BodyLargerThanTheBufferArrivesWhole) {
  // At 3 MiB the body exceeds both the 8192-byte buffer and the usual pipe capacity, so it must be
  // put together from many reads. The small frame sent after it shows that the reader stops
  // exactly at the end of the body.
  std::string body(3 * 1024 * 1024, 'z');
  // Different bytes at both ends make a lost or shifted edge visible among the identical ones.
  body.front() = '"';
  body.back() = '"';
  const auto outcomes = read_all(frame_message(body) + frame_message("{}"), 8192);
  ASSERT_EQ(outcomes.size(), 3u);
  EXPECT_EQ(outcomes[0].message, body);
  EXPECT_EQ(outcomes[1].message, "{}");
  EXPECT_TRUE(outcomes[2].end);
}

TEST(FramedMessage, FrameCountsBytesNotCharacters) {
  // The text is a single character encoded as two bytes, so the header must say 2.
  EXPECT_EQ(frame_message("\xc3\xa9"), "Content-Length: 2\r\n\r\n\xc3\xa9");
  EXPECT_EQ(frame_message(""), "Content-Length: 0\r\n\r\n");
}

TEST(FramedMessage, ContentLengthValues) {
  EXPECT_EQ(parse_content_length(" 12 "), 12u);
  EXPECT_EQ(parse_content_length("+7"), 7u);
  EXPECT_EQ(parse_content_length("-1"), std::nullopt);
  EXPECT_EQ(parse_content_length("1e3"), std::nullopt);
  EXPECT_EQ(parse_content_length(""), std::nullopt);
  // The number is beyond 64 bits; it must yield no value instead of wrapping to a small length.
  EXPECT_EQ(parse_content_length("99999999999999999999999"), std::nullopt);
}

}  // namespace
}  // namespace zolt::lsp

namespace zolt::lsp {
namespace {

// The tighter limits used before a peer has proven itself: a body or a header block above them is
// refused before it is read, and a message within them is read as usual.
TEST(FramedMessageLimits, BodyAndHeadBlockCaps) {
  struct LimitCase {
    std::string bytes;
    std::string expected;  // the message, or "error: " and the error text
  };
  // The 200 lines add up to about 5 KB, well over the 1024 bytes allowed below, though each is at
  // most 26 bytes. So it is the total that gets refused, not a single long line.
  const std::string many_headers = [] {
    std::string head;
    for (int i = 0; i < 200; ++i) head += "X-Filler-" + std::to_string(i) + ": some value\r\n";
    return head;
  }();
  const std::vector<LimitCase> cases = {
      {"Content-Length: 5\r\n\r\nhello", "hello"},
      {"Content-Length: 100\r\n\r\n" + std::string(100, 'a'), std::string(100, 'a')},
      {"Content-Length: 101\r\n\r\n" + std::string(101, 'a'), "error: language server message too large"},
      {many_headers + "Content-Length: 2\r\n\r\nok", "error: header block too long"},
  };
  for (const auto& test : cases) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    base::UniqueFd read_end(fds[0]);
    base::UniqueFd write_end(fds[1]);
    // No writer thread is needed here: the largest stream is about 5 KB and fits in the pipe, so
    // this write finishes before anyone reads.
    ASSERT_EQ(::write(write_end.get(), test.bytes.data(), test.bytes.size()),
              static_cast<ssize_t>(test.bytes.size()));
    // Closed before reading starts, so a reader that wants more bytes meets the end instead of
    // blocking.
    write_end.reset();
    BufferedFdReader reader(read_end.get());
    // The limits are 100 bytes for a body and 1024 for the header block. The cases with 100 and
    // 101 bytes pin the body limit as inclusive.
    const auto next = read_framed_message(reader, 100, 1024);
    const std::string got = next ? (*next ? **next : std::string("end")) : "error: " + next.error();
    EXPECT_EQ(got, test.expected) << test.bytes.substr(0, 40);
  }
}

}  // namespace
}  // namespace zolt::lsp
