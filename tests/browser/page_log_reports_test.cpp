// Page reports to DevTools-style records: the caps are applied again, malformed reports are dropped and
// the caller's stack line becomes a call frame.
#include "browser/page_log_reports.h"

#include <gtest/gtest.h>

#include <string>

namespace zolt::browser {
namespace {

TEST(PageReport, ConsoleReport) {
  const auto record = page_report_record(
      R"j({"kind":"console","level":"warn","args":["a",7,"b"],"at":"f@https://x.test:8080/a.js:12:7"})j");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->method, "Runtime.consoleAPICalled");
  EXPECT_EQ(record->params.dump(),
            R"j({"type":"warning","args":[{"type":"string","value":"a"},{"type":"string","value":"b"}],)j"
            R"j("stackTrace":{"callFrames":[{"url":"https://x.test:8080/a.js","lineNumber":11,"columnNumber":6}]}})j");
}

TEST(PageReport, ArgumentsAreCappedAgain) {
  Json args = Json::array();
  for (int i = 0; i < 25; ++i) args.push_back(i == 0 ? std::string(5000, 'x') : std::to_string(i));
  const auto record = page_report_record(Json{{"kind", "console"}, {"level", "error"}, {"args", args}}.dump());
  ASSERT_TRUE(record);
  ASSERT_EQ(record->params["args"].size(), 20u);
  EXPECT_EQ(record->params["args"][0]["value"], std::string(4000, 'x') + "…");
  EXPECT_EQ(record->params["args"][19]["value"], "19");
  EXPECT_TRUE(record->params["stackTrace"]["callFrames"].empty());
}

TEST(PageReport, ExceptionReports) {
  struct Case {
    std::string report;
    std::string params;
  };
  const Case cases[] = {
      {R"j({"kind":"exception","text":"Uncaught","description":"E","url":"https://a/","line":0,"col":0})j",
       R"j({"exceptionDetails":{"text":"Uncaught","exception":{"description":"E"},"url":"https://a/","lineNumber":0,"columnNumber":0}})j"},
      {R"j({"kind":"exception","description":"E","line":1,"col":1})j",
       R"j({"exceptionDetails":{"text":"Uncaught","exception":{"description":"E"},"url":"","lineNumber":0,"columnNumber":0}})j"},
      {R"j({"kind":"exception","text":"Uncaught (in promise)","line":10,"col":"x"})j",
       R"j({"exceptionDetails":{"text":"Uncaught (in promise)","exception":{"description":""},"url":"","lineNumber":9,"columnNumber":0}})j"},
  };
  for (const auto& c : cases) {
    const auto record = page_report_record(c.report);
    ASSERT_TRUE(record) << c.report;
    EXPECT_EQ(record->method, "Runtime.exceptionThrown");
    EXPECT_EQ(record->params.dump(), c.params);
  }
}

TEST(PageReport, DroppedReports) {
  // 17 arguments of 4000 characters: within the page side's caps, yet above the handler's size limit.
  Json many = Json::array();
  for (int i = 0; i < 17; ++i) many.push_back(std::string(4000, 'a'));
  const std::string big_args = Json{{"kind", "console"}, {"level", "error"}, {"args", many}}.dump();
  ASSERT_GT(big_args.size(), kPageReportBytes);
  for (const std::string& report :
       {big_args, std::string("not json"), std::string("[1]"),
        std::string(R"j({"kind":"console","level":"log","args":[]})j"),
        std::string(R"j({"kind":"console","level":"error"})j"),
        std::string(R"j({"kind":"console","level":"error","args":"x"})j"), std::string(R"j({"kind":"other"})j")}) {
    EXPECT_FALSE(page_report_record(report)) << report.substr(0, 80);
  }
}

TEST(StackLineFrame, Table) {
  struct Case {
    std::string line;
    std::optional<std::string> frame;
  };
  const Case cases[] = {
      {"fn@https://a.test/x.js:12:7", R"j({"url":"https://a.test/x.js","lineNumber":11,"columnNumber":6})j"},
      {"  https://a.test:99/x.js:1:1  ", R"j({"url":"https://a.test:99/x.js","lineNumber":0,"columnNumber":0})j"},
      {"fn@x.js:1:2", std::nullopt},
      {"fn@https://a.test/x.js:one:2", std::nullopt},
      {"fn@https://a.test/x.js:1:+2", R"j({"url":"https://a.test/x.js","lineNumber":0,"columnNumber":1})j"},
      {"fn@https://a.test/x.js:1:99999999999999999999", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto frame = stack_line_frame(c.line);
    EXPECT_EQ(frame ? std::optional<std::string>(frame->dump()) : std::nullopt, c.frame) << c.line;
  }
}

}  // namespace
}  // namespace zolt::browser
