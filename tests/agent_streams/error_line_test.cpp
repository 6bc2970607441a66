/*
 * Checks how one telling line is picked out of a program's output and shortened. The first test is
 * a table of outputs, each with the line expected from it; the second looks at the length limit
 * with long and multi-byte text.
 */
#include "agent_streams/error_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zolt::agent_streams {
namespace {

TEST(ErrorLine, TheLineThatSaysWhatFailedIsChosen) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    const char* expected;
  };
  const Case cases[] = {
      {"nothing", {}, ""},
      {"one plain line", {"fatal: crashed on purpose"}, "fatal: crashed on purpose"},
      {"a heading takes the reason under it",
       {"Error loading config.toml:", "/h/config.toml:2:8: unclosed table, expected `]`", "|", "2 | [broken",
        "|        ^"},
       "Error loading config.toml: /h/config.toml:2:8: unclosed table, expected `]`"},
      {"a backtrace after the error",
       {"Error: Not logged in. Run `codex login` or set CODEX_API_KEY.", "Stack backtrace:", "0: <unknown>",
        "1: <unknown>"},
       "Error: Not logged in. Run `codex login` or set CODEX_API_KEY."},
      {"the latest of two errors", {"error: first", "warning: meanwhile", "ERROR: second"}, "ERROR: second"},
      {"no error word: the last line of words", {"starting up", "the model went away", "-----"},
       "the model went away"},
      {"nothing but decoration: the last line", {"|", "  ^^^"}, "  ^^^"},
      {"a heading with nothing readable after it stays alone", {"Error loading config.toml:", "|  ^"},
       "Error loading config.toml:"},
  };
  for (const auto& c : cases) {
    // The case name is printed on failure, since all cases share this one check.
    EXPECT_EQ(informative_error_line(c.lines, kErrorLineCharacters), c.expected) << c.name;
  }
}

TEST(ErrorLine, TheAnswerIsCutToTheLimitOnACharacterBoundary) {
  const std::string heading = "error while reading:";
  const std::string reason(400, 'x');
  const auto line = informative_error_line({heading, reason}, kErrorLineCharacters);
  // All of this text is ASCII, so its size in bytes equals its number of characters.
  EXPECT_EQ(line.size(), kErrorLineCharacters);
  EXPECT_TRUE(line.starts_with(heading + " x"));
  // The limit counts characters, not bytes: seven for "error: " and one two-byte é make 8, though
  // the answer is 9 bytes long.
  EXPECT_EQ(informative_error_line({"error: \xc3\xa9\xc3\xa9"}, 8), "error: \xc3\xa9");
}

}  // namespace
}  // namespace zolt::agent_streams
