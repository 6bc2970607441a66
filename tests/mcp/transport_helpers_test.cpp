// The pieces both transports share: cutting log lines, splitting arrays, writing messages, and reading
// line-framed and event-stream input.
#include <gtest/gtest.h>

#include "mcp/mcp_fixture.h"
#include "tools/mcp/detail/event_stream.h"
#include "tools/mcp/detail/line_reader.h"
#include "tools/mcp/mcp_transport.h"

namespace zolt::tools {
namespace {

// Checks the shared pieces directly, with no process or connection behind them. Both readers work
// alike: feed takes input in any portions and hands each completed line or event to a callback,
// finish delivers what is left at the end of input, and feed answers false once a limit is passed.
// read_events runs the event reader that way and returns what it delivered.
TEST(CutLogLine, CutsLongLinesAtACharacterBoundary) {
  EXPECT_EQ(cut_log_line(std::string(2000, 'a')), std::string(2000, 'a'));
  EXPECT_EQ(cut_log_line(std::string(2001, 'a')), std::string(2000, 'a') + "\u2026");
  // "é" is two bytes; with 1,999 bytes before it, byte 2,000 falls inside it.
  const std::string split = std::string(1999, 'a') + "\xC3\xA9" + "tail";
  EXPECT_EQ(cut_log_line(split), std::string(1999, 'a') + "\u2026");
}

TEST(DeliverMessages, SplitsArraysIntoTheirObjects) {
  test::EventRecorder recorder;
  // The 7 and the "x" are dropped, the empty array gives nothing, and the single object below
  // passes as it is.
  deliver_messages(recorder.callback(), Json::parse(R"([{"a":1},7,"x",{"b":2}])"));
  deliver_messages(recorder.callback(), Json::array());
  deliver_messages(recorder.callback(), Json::parse(R"({"c":3})"));
  EXPECT_EQ(recorder.messages(), (std::vector<Json>{{{"a", 1}}, {{"b", 2}}, {{"c", 3}}}));
}

TEST(WriteMessage, WritesCompactlyWithSortedKeysAndRefusesBadText) {
  const Json message = {{"z", {{"y", 1}, {"b", Json::array({Json{{"d", 1}, {"c", 2}}})}}}, {"a", "x"}};
  EXPECT_EQ(*write_message(message), R"({"a":"x","z":{"b":[{"c":2,"d":1}],"y":1}})");
  // The byte FF cannot occur in UTF-8; the writer has to return an error for it.
  auto refused = write_message(Json{{"a", std::string("\xFF")}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ErrorKind::Internal);
}

TEST(LineReader, HandsOverLinesAcrossReadsAndStopsPastTheLimit) {
  std::vector<std::string> lines;
  // With a limit of 5, "12345" still fits and the sixth byte of "123456" does not.
  detail::LineReader reader(5, [&](std::string& line) { lines.push_back(line); });
  EXPECT_TRUE(reader.feed("ab"));
  EXPECT_TRUE(reader.feed("c\n12345\n\nxy"));
  reader.finish();
  EXPECT_EQ(lines, (std::vector<std::string>{"abc", "12345", "", "xy"}));
  EXPECT_FALSE(reader.feed("123456"));
  // Once past the limit the reader stays stopped, even for a lone line feed.
  EXPECT_FALSE(reader.feed("\n"));
}

std::vector<std::string> read_events(std::string_view stream, std::size_t limit, std::optional<std::string>* error = nullptr) {
  std::vector<std::string> events;
  detail::EventStreamReader reader(limit, [&](std::string& data) { events.push_back(data); });
  // Fed one byte at a time, so that nothing depends on how the network cuts the stream.
  bool ok = true;
  for (char c : stream) {
    if (!(ok = reader.feed(std::string_view(&c, 1)))) break;
  }
  // Skipped after a failure, so a partly read event is not delivered.
  if (ok) reader.finish();
  if (error) *error = reader.error();
  return events;
}

TEST(EventStreamReader, BuildsEventsFromTheirDataLines) {
  const std::string stream =
      ": comment\n"
      "event: message\nid: 4\nretry: 10\ndata: {\ndata: }\n\n"
      "data:nospace\r\n\r\n"
      "data:  two spaces\n\n"
      "data\n\n"
      "DATA: upper\n\n"
      "data: last without blank line";
  // Data lines are joined by a line feed, and just one space after the colon is dropped. The bare
  // "data" and the upper-case field give no event.
  EXPECT_EQ(read_events(stream, 1000), (std::vector<std::string>{"{\n}", "nospace", " two spaces", "last without blank line"}));
}

TEST(EventStreamReader, StopsAtItsLimits) {
  std::optional<std::string> error;
  EXPECT_TRUE(read_events("data: 1234567890\n", 10, &error).empty());
  EXPECT_EQ(error, "message too large");
  // Each line is exactly 10 bytes and passes, but joined the data comes to 5 + 1 + 5 = 11.
  EXPECT_TRUE(read_events("data:12345\ndata:12345\n\n", 10, &error).empty());
  EXPECT_EQ(error, "event too large");
  EXPECT_EQ(read_events("data: 1234\n\n", 10, &error), std::vector<std::string>{"1234"});
  EXPECT_EQ(error, std::nullopt);
}

}  // namespace
}  // namespace zolt::tools
