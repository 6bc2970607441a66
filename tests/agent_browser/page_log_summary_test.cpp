// The page-log block of the agents' answers: the heading, the "earlier ones" count and the last lines,
// read from a real page-log store filled through the recorder.
#include "agent_browser/reading_page_log.h"

#include <gtest/gtest.h>

#include <string>

#include "browser/page_log_recorder.h"
#include "browser/page_log_store.h"

namespace zolt::agent_browser {
namespace {

class PageLogSummaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store.open_pane("p");
    store.open_pane("q");
  }

  // One console error "console error: TEXT" in the pane; answers its sequence number.
  std::uint64_t log_error(const std::string& pane, const std::string& text) {
    const Json params{{"type", "error"},
                      {"args", Json::array({{{"type", "string"}, {"value", text}}})},
                      {"stackTrace", {{"callFrames", Json::array()}}}};
    browser::record_page_network(store, pane, "Runtime.consoleAPICalled", params, browser::PageClock::now());
    return store.sequence();
  }

  void log_errors(const std::string& pane, int count, const std::string& prefix = "n") {
    for (int i = 1; i <= count; ++i) log_error(pane, prefix + std::to_string(i));
  }

  std::string report(const std::string& pane, std::optional<std::uint64_t> mark, std::uint64_t max = 20) {
    return page_errors_report(store, pane, mark, max);
  }

  browser::PageLogStore store;
};

TEST_F(PageLogSummaryTest, NothingToReportIsEmpty) {
  EXPECT_EQ(report("p", std::nullopt), "");
  EXPECT_EQ(report("gone", std::nullopt), "") << "a pane without a log";
  log_errors("p", 3);
  EXPECT_EQ(report("p", store.sequence()), "") << "no line since the mark";
}

TEST_F(PageLogSummaryTest, HeadingSaysWhetherAMarkWasGiven) {
  const std::uint64_t mark = store.sequence();
  log_error("p", "boom");
  EXPECT_EQ(report("p", mark), "The page reported since then:\n- console error: boom\n");
  EXPECT_EQ(report("p", std::nullopt), "The page reported:\n- console error: boom\n");
}

TEST_F(PageLogSummaryTest, LinesBeyondTheLimitAreCountedAndTheLastOnesShown) {
  const std::uint64_t mark = store.sequence();
  log_errors("p", 25);
  const std::string text = report("p", mark, 20);
  std::string expected = "The page reported since then:\n- (5 earlier ones are left out: browser_console lists them)\n";
  for (int i = 6; i <= 25; ++i) expected += "- console error: n" + std::to_string(i) + "\n";
  EXPECT_EQ(text, expected);
}

TEST_F(PageLogSummaryTest, MarkZeroWithoutLimitListsEveryLineHeld) {
  log_errors("p", 3);
  EXPECT_EQ(report("p", 0, kAllLogLines),
            "The page reported since then:\n- console error: n1\n- console error: n2\n- console error: n3\n");
}

TEST_F(PageLogSummaryTest, PushedOutLinesOfThisPaneAreCountedWithThoseBeyondTheLimit) {
  const std::uint64_t mark = store.sequence();
  log_errors("p", 205);  // five pushed out of the 200 the pane keeps
  const std::string text = report("p", mark, 20);
  EXPECT_NE(text.find("- (185 earlier ones are left out"), std::string::npos) << text;
  EXPECT_NE(text.find("- console error: n205\n"), std::string::npos);
}

// Other panes share the numbering: their lines between the mark and this pane's lines are not this
// pane's and must not be counted as left out of it.
TEST_F(PageLogSummaryTest, OtherPanesLinesAreNeverCountedAsLeftOut) {
  const std::uint64_t mark = store.sequence();
  log_errors("q", 50, "other");
  log_error("p", "mine");
  EXPECT_EQ(report("p", mark), "The page reported since then:\n- console error: mine\n");

  // Interleaved, with this pane's log full: only its own pushed-out lines count.
  const std::uint64_t later = store.sequence();
  for (int i = 1; i <= 210; ++i) {
    log_error("p", "p" + std::to_string(i));
    log_error("q", "q" + std::to_string(i));
  }
  const std::string text = report("p", later, kAllLogLines);
  EXPECT_NE(text.find("- (10 earlier ones are left out"), std::string::npos) << text.substr(0, 200);
  EXPECT_EQ(text.find("q1"), std::string::npos);
}

TEST_F(PageLogSummaryTest, WithoutAMarkOnlyTheCurrentDocumentCounts) {
  log_errors("p", 2, "old");
  // The main frame's document request starts a new document in the pane.
  const Json document{{"requestId", "r1"},  {"request", {{"url", "http://x.test/"}, {"method", "GET"}}},
                      {"type", "Document"}, {"frameId", "main"},
                      {"wallTime", 1.0},    {"timestamp", 1.0}};
  browser::record_page_network(store, "p", "Network.requestWillBeSent", document, browser::PageClock::now());
  log_error("p", "new");
  EXPECT_EQ(report("p", std::nullopt), "The page reported:\n- console error: new\n");
  EXPECT_NE(report("p", 0).find("old1"), std::string::npos) << "older pages stay in the log";
}

}  // namespace
}  // namespace zolt::agent_browser
