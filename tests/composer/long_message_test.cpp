// A composer message too long to paste safely, through the driver and Send Now into the fake agent in a
// real terminal: the agent gets one line naming a file of its folder that holds the whole message; when
// the file cannot be written, or the line is not taken, the message fails with nothing left typed.
#include "composer/long_message.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "composer/brindaxel_rounds.h"
#include "composer/composer_fixture.h"

namespace zolt::composer::test {
namespace {

struct FitCase {
  const char* name;
  std::string text;
  bool fits;
};

class LongMessageFits : public ::testing::TestWithParam<FitCase> {};

TEST_P(LongMessageFits, ByBytesAndLines) {
  EXPECT_EQ(message_fits_in_a_paste(GetParam().text), GetParam().fits);
}

std::string lines(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += "line " + std::to_string(i) + "\n";
  return text + "end";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LongMessageFits,
    ::testing::Values(FitCase{"AtTheByteLimit", std::string(kPastedMessageBytes, 'a'), true},
                      FitCase{"OneByteOver", std::string(kPastedMessageBytes + 1, 'a'), false},
                      FitCase{"LastLineThatFits", lines(kPastedMessageLines - 1), true},
                      FitCase{"OneLineTooMany", lines(kPastedMessageLines), false}),
    [](const ::testing::TestParamInfo<FitCase>& param) { return std::string(param.param.name); });

// A BRINDAXEL correction quoting as much as it ever quotes is still pasted, not sent through a file.
TEST(LongMessageLimit, LeavesTheLongestCorrectionWhole) {
  BrindoConfig config;
  config.command = "npm run test -- --reporter=dot --bail";
  Verification result;
  result.exitCode = 1;
  result.durationMs = 12345;
  std::string output;
  for (int i = 0; i < 400; ++i) output += std::string(60, 'x') + " failure " + std::to_string(i) + "\n";
  const std::string tail = correction_output_tail(output);
  const std::string message =
      brindaxel_short_correction(config, 3, result, last_lines(tail), std::string(".zoltmirva/brindaxel/round-3-output.txt"));
  EXPECT_TRUE(message_fits_in_a_paste(message)) << message.size();
}

// Sixty lines of four kilobytes: far more than one screen of an agent that shows a paste as it is.
std::string long_text() {
  std::string text = "Please refactor these functions:\n";
  for (int i = 0; i < 60; ++i) text += "- function_" + std::to_string(i) + " in src/module_" + std::to_string(i) + ".cpp\n";
  return text + "Then run the tests.";
}

class LongMessage : public ComposerTest {
 protected:
  std::string log = harness.data / "input.jsonl";

  std::string file_of(std::int64_t id) {
    return harness.data / (".zoltmirva/composer/message-" + std::to_string(id) + ".txt");
  }

  // Whether the agent's input line reads empty.
  bool input_line_empty(std::uint32_t agent) {
    const auto seen = agent_screen_state(*state().terminals, agent);
    return seen && seen->screen.state == "prompt";
  }

  DriverTimings timings = fast_timings();
};

TEST_F(LongMessage, QueuedGoesInAsOneLineNamingItsFile) {
  const auto agent = spawn_agent("claude", {{"FAKE_AGENT_INPUT_LOG", log}});
  ASSERT_TRUE(wait_screen(agent, "prompt"));
  bind("pane-1", agent);
  const std::string text = long_text();
  const auto id = queue("pane-1", text);
  ASSERT_TRUE(drive_until([&] { return message(id).state != "pending" && message(id).state != "delivering"; }));
  EXPECT_EQ(message(id).state, "sent") << message(id).last_error.value_or("");
  const std::string relative = ".zoltmirva/composer/message-" + std::to_string(id) + ".txt";
  ASSERT_TRUE(wait_until([&] { return !submitted(log).empty(); }));
  EXPECT_EQ(submitted(log), std::vector<std::string>{long_message_pointer(relative)});
  EXPECT_EQ(read_file(file_of(id)), text + "\n");
  // Ignored by git, so the agent never commits it with its work.
  EXPECT_EQ(read_file(harness.data / ".zoltmirva/composer/.gitignore"), "*\n");
  // The history keeps what the user wrote.
  EXPECT_EQ(message(id).text, text);
}

TEST_F(LongMessage, SendNowTakesTheSameRouteEvenWithoutBracketedPaste) {
  // A multi-line message is refused where bracketed paste is off; the one line naming the file is not.
  const auto agent = spawn_agent("claude", {{"FAKE_AGENT_BRACKETED", "0"}, {"FAKE_AGENT_INPUT_LOG", log}});
  ASSERT_TRUE(wait_screen(agent, "prompt"));
  harness.ok("composer_bind", {{"target", "pane-1"}, {"sessionId", agent}});
  const Json sent = harness.ok("composer_send", {{"target", "pane-1"}, {"text", long_text()}, {"force", false}});
  ASSERT_EQ(sent["sent"], true) << sent.dump();
  const std::int64_t id = sent["message"]["id"].get<std::int64_t>();
  ASSERT_TRUE(wait_until([&] { return !submitted(log).empty(); }));
  EXPECT_EQ(submitted(log), std::vector<std::string>{long_message_pointer(
                                ".zoltmirva/composer/message-" + std::to_string(id) + ".txt")});
  EXPECT_EQ(read_file(file_of(id)), long_text() + "\n");
}

TEST_F(LongMessage, AFileThatCannotBeWrittenFailsTheMessageWithNothingTyped) {
  // ".zoltmirva" planted as a link to a folder elsewhere: the file is never written through it.
  const std::filesystem::path elsewhere = harness.data / "elsewhere";
  const std::filesystem::path own = harness.data / ".zoltmirva";
  std::filesystem::create_directories(elsewhere);
  std::filesystem::create_directory_symlink(elsewhere, own);
  const auto agent = spawn_agent("claude", {{"FAKE_AGENT_INPUT_LOG", log}});
  ASSERT_TRUE(wait_screen(agent, "prompt"));
  bind("pane-1", agent);
  const auto id = queue("pane-1", long_text());
  ASSERT_TRUE(drive_until([&] { return message(id).state == "failed"; }));
  EXPECT_NE(message(id).last_error.value_or("").find("nothing was typed"), std::string::npos)
      << message(id).last_error.value_or("");
  EXPECT_EQ(message(id).attempts, 1u);
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
  EXPECT_TRUE(input_line_empty(agent));
  EXPECT_TRUE(submitted(log).empty());
}

TEST_F(LongMessage, ALineTheAgentDoesNotTakeFailsTheMessageAndLeavesTheInputEmpty) {
  const auto agent = spawn_agent("claude", {{"FAKE_AGENT_PASTE", "drop"}, {"FAKE_AGENT_INPUT_LOG", log}});
  ASSERT_TRUE(wait_screen(agent, "prompt"));
  harness.ok("composer_bind", {{"target", "pane-1"}, {"sessionId", agent}});
  EXPECT_EQ(harness.fails("composer_send", {{"target", "pane-1"}, {"text", long_text()}, {"force", false}}, "Conflict"),
            "Not sent: the pasted text did not appear in the agent's input line; Enter was not pressed.");
  const Json history = harness.ok("composer_state", {{"target", "pane-1"}})["history"];
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0]["state"], "failed");
  EXPECT_TRUE(input_line_empty(agent));
  EXPECT_TRUE(submitted(log).empty());
}

}  // namespace
}  // namespace zolt::composer::test
