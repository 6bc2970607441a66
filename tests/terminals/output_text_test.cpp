#include "terminals/output_text.h"

#include "platform/page_queue.h"
#include "terminals/terminal_event.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace zolt::terminals {
namespace {

TEST(Utf8Chunker, KeepsACharacterSplitAcrossReadsWhole) {
  Utf8Chunker chunker;
  const std::string emoji = "\xF0\x9F\x98\x80";  // four bytes
  EXPECT_EQ(chunker.push("ab" + emoji.substr(0, 3)), "ab");
  EXPECT_EQ(chunker.push(emoji.substr(3) + "c"), emoji + "c");
}

TEST(Utf8Chunker, ReplacesOnlyInvalidBytesAndStillHoldsBackASplitCharacter) {
  Utf8Chunker chunker;
  // An invalid byte followed by the first two bytes of a three-byte character.
  EXPECT_EQ(chunker.push("a\xFF" "b\xE2\x82"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(chunker.push("\xAC"), "\xE2\x82\xAC");
  // A start that never completes becomes one replacement character.
  EXPECT_EQ(chunker.push("\xE2\x82"), "");
  EXPECT_EQ(chunker.push("x"), "\xEF\xBF\xBD" "x");
  EXPECT_EQ(chunker.push("\xE2"), "");
  EXPECT_EQ(chunker.finish(), "\xEF\xBF\xBD");
}

// Reads made straight into the chunker's buffer, as the reader makes them, each chunk written into
// storage that held the chunk before (as the reader reuses what the queue hands back).
std::vector<std::string> chunks_of_reads(Utf8Chunker& chunker, const std::vector<std::string>& reads) {
  std::vector<std::string> chunks;
  std::string reused = "stale bytes of an earlier chunk";
  for (const std::string& read : reads) {
    EXPECT_LE(read.size(), chunker.read_room());
    std::memcpy(chunker.read_space(), read.data(), read.size());
    chunker.take_read(read.size(), reused);
    chunks.push_back(reused);
  }
  chunks.push_back(chunker.finish());
  return chunks;
}

TEST(Utf8Chunker, ReadsIntoItsBufferSplitAnywhereGiveTheSameTextAsOneRead) {
  const std::string euro = "\xE2\x82\xAC";
  struct Case {
    std::vector<std::string> reads;
    std::vector<std::string> chunks;  // the last is what finish() gives
  };
  const Case cases[] = {
      // A character cut after each of its bytes.
      {{"a\xE2", "\x82", "\xAC" "b"}, {"a", "", euro + "b", ""}},
      // An invalid byte just before a cut character, the cut falling at the end of the read.
      {{"x\xFF\xF0\x9F", "\x98\x80"}, {"x\xEF\xBF\xBD", "\xF0\x9F\x98\x80", ""}},
      // A cut character whose next read starts with something that cannot go on with it.
      {{"\xE2\x82", "(ok)"}, {"", "\xEF\xBF\xBD(ok)", ""}},
      // A lone continuation byte at the start of a read, and a start the reads never complete.
      {{"\x80z", "\xF0\x9F"}, {"\xEF\xBF\xBDz", "", "\xEF\xBF\xBD"}},
  };
  for (const Case& c : cases) {
    Utf8Chunker chunker(8);
    EXPECT_EQ(chunks_of_reads(chunker, c.reads), c.chunks) << c.reads.front();
  }
}

std::string chunk_of_read(Utf8Chunker& chunker, std::size_t got) {
  std::string chunk;
  chunker.take_read(got, chunk);
  return chunk;
}

TEST(Utf8Chunker, AReadThatFillsTheWholeRoomAfterHeldBytesIsTakenWhole) {
  Utf8Chunker chunker(16);
  std::memcpy(chunker.read_space(), "0123456789abcd\xE2\x82", 16);
  EXPECT_EQ(chunk_of_read(chunker, 16), "0123456789abcd");
  // Two bytes held: a full read still fits after them.
  ASSERT_GE(chunker.read_room(), 16u);
  const std::string next = "\xAC" "123456789abcdef";
  std::memcpy(chunker.read_space(), next.data(), next.size());
  EXPECT_EQ(chunk_of_read(chunker, next.size()), "\xE2\x82\xAC" "123456789abcdef");
  EXPECT_EQ(chunker.finish(), "");
}

TEST(ScreenRewriter, RewritesFaintAndItalicAsTheTableSays) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"\x1b[2m", "\x1b[3m"},
      {"\x1b[22m", "\x1b[22;23m"},
      {"\x1b[3m", ""},
      {"a\x1b[23mb", "ab"},
      {"\x1b[1;3;31m", "\x1b[1;31m"},
      {"\x1b[38;5;3m", "\x1b[38;5;3m"},
      {"\x1b[38;2;2;3;2m", "\x1b[38;2;2;3;2m"},
      {"\x1b[48;5m", "\x1b[48;5m"},
      {"\x1b[m", "\x1b[m"},
      {"\x1b[;2m", "\x1b[;3m"},
      // "+" is an intermediate byte, so this is no SGR sequence at all.
      {"\x1b[+2m", "\x1b[+2m"},
      {"\x1b[4:3m", "\x1b[4:3m"},
      {"\x1b[99999m", "\x1b[99999m"},
      {"\x1b[?2m", "\x1b[?2m"},
      {"\x1b[2 m", "\x1b[2 m"},
      {"\x1b[2H\x1b]0;t\x07", "\x1b[2H\x1b]0;t\x07"},
      {"\x1b[2\x01m", "\x1b[2\x01m"},
  };
  for (const auto& c : cases) {
    ScreenRewriter rewriter;
    EXPECT_EQ(rewriter.rewrite(c.in), c.out) << c.in.substr(1);
    EXPECT_EQ(rewriter.carried(), "");
  }
}

TEST(ScreenRewriter, CarriesAShortCutSequenceButNotALongOne) {
  ScreenRewriter rewriter;
  EXPECT_EQ(rewriter.rewrite("x\x1b[3"), "x");
  EXPECT_EQ(rewriter.carried(), "\x1b[3");
  EXPECT_EQ(rewriter.rewrite("1my"), "\x1b[31my");
  EXPECT_EQ(rewriter.rewrite("z\x1b"), "z");
  EXPECT_EQ(rewriter.rewrite("[2m"), "\x1b[3m");

  const std::string long_sequence = "\x1b[" + std::string(70, '1');
  EXPECT_EQ(rewriter.rewrite(long_sequence), long_sequence);
  EXPECT_EQ(rewriter.carried(), "");
}

TEST(History, TrimsOnlyPastTheLimitAndCutsAfterANewline) {
  std::string history(kHistoryLimit, 'a');
  EXPECT_FALSE(trim_history(history));
  EXPECT_EQ(history.size(), kHistoryLimit);

  history += 'a';
  history[history.size() - kHistoryKeep + 100] = '\n';
  EXPECT_TRUE(trim_history(history));
  EXPECT_EQ(history.size(), kHistoryKeep - 101);

  // No newline near the cut: start at an ESC; neither: at the cut, moved off a continuation byte.
  std::string with_escape(kHistoryLimit + 10, 'b');
  with_escape[with_escape.size() - kHistoryKeep + 7] = '\x1b';
  EXPECT_TRUE(trim_history(with_escape));
  EXPECT_EQ(with_escape.front(), '\x1b');

  std::string euro;
  while (euro.size() <= kHistoryLimit) euro += "\xE2\x82\xAC";
  EXPECT_TRUE(trim_history(euro));
  EXPECT_LE(euro.size(), kHistoryKeep);
  EXPECT_EQ(euro.substr(0, 3), "\xE2\x82\xAC");
}

// A data event goes to the page written straight into its queue's item, and to a sink that keeps
// documents as its document: both read as the document's own writer writes it.
TEST(TerminalEventJson, DataReachesThePageAndOtherSinksAsItsDocument) {
  const std::string long_run(40, 'x');
  const std::vector<std::string> texts = {
      "", long_run + "\x1b[31m\"q\"\\\r\n" + long_run, "caf\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80\x07",
      std::string(70000, 'y') + "\r\n", "not UTF-8 \xff\xc3 " + long_run};
  for (const std::string& text : texts) {
    const std::string expected = terminal_event_json(TerminalEvent::make_data(text)).dump(-1, ' ', false,
                                                                                           Json::error_handler_t::replace);
    std::string written;
    append_data_event_json(written, text);
    EXPECT_EQ(written, expected);

    std::vector<std::string> batches;
    std::vector<std::function<void()>> posted;  // the main loop's work, run once the send is done
    auto queue = std::make_shared<platform::PageQueue>(
        [&](std::chrono::milliseconds, std::function<void()> work) { posted.push_back(std::move(work)); },
        [&](const std::string& batch, std::function<void()> ran) {
          batches.push_back(batch);
          ran();
        });
    queue->page_ready();
    channel_sink(platform::Channel(7, queue->sink_for_current_page()))(TerminalEvent::make_data(text));
    while (!posted.empty()) {
      auto work = std::move(posted.back());
      posted.pop_back();
      work();
    }
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0], R"([{"kind":"channel","id":7,"message":)" + expected + "}]");

    struct Documents : platform::ChannelSink {
      bool send(std::uint64_t, Json message) override {
        kept.push_back(std::move(message));
        return true;
      }
      std::vector<Json> kept;
    };
    auto documents = std::make_shared<Documents>();
    channel_sink(platform::Channel(7, documents))(TerminalEvent::make_data(text));
    ASSERT_EQ(documents->kept.size(), 1u);
    EXPECT_EQ(documents->kept[0].dump(-1, ' ', false, Json::error_handler_t::replace), expected);
  }
}

}  // namespace
}  // namespace zolt::terminals
