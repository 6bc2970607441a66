// The run's settings as the page sends them, the record as the page reads it, the work prompt, the
// idle test and the correction message.
#include <gtest/gtest.h>

#include "base/json_convert.h"
#include "composer/brindaxel_rounds.h"
#include "composer/brindaxel_runs.h"

namespace zolt::composer {
namespace {

struct ConfigCase {
  const char* name;
  const char* json;
  const char* error;  // empty when it must be accepted
};

class ConfigReading : public ::testing::TestWithParam<ConfigCase> {};

// An empty error marks a form that must be accepted, and all of these are compared with one fixed
// set of values: make test, 2, 60 and security. A new accepted case has to use the same values or
// it fails here.
TEST_P(ConfigReading, AcceptsOrRefusesWithTheReadersMessage) {
  const auto& c = GetParam();
  const auto config = base::json_to<BrindoConfig>(Json::parse(c.json));
  if (std::string(c.error).empty()) {
    // Stops the test before config is dereferenced below without a value.
    ASSERT_TRUE(config.has_value()) << config.error();
    EXPECT_EQ(config->command, "make test");
    EXPECT_EQ(config->maxRounds, 2u);
    EXPECT_EQ(config->timeoutSecs, 60u);
    EXPECT_EQ(config->focus, BrindoFocus::Security);
  } else {
    ASSERT_FALSE(config.has_value());
    EXPECT_EQ(config.error(), c.error);
  }
}

// Accepted are an object, whose unknown key x is ignored, an array in the order command,
// maxRounds, timeoutSecs, focus, and a focus written as a map with one key. The others pin the
// exact error text. 4294967296 is 2^32, one more than a u32 can hold, so it must be refused and
// not wrap to 0.
INSTANTIATE_TEST_SUITE_P(
    Forms, ConfigReading,
    ::testing::Values(
        ConfigCase{"object", R"({"command":"make test","maxRounds":2,"timeoutSecs":60,"focus":"security","x":1})", ""},
        ConfigCase{"array", R"(["make test",2,60,"security"])", ""},
        ConfigCase{"focus_as_map", R"({"command":"make test","maxRounds":2,"timeoutSecs":60,"focus":{"security":null}})",
                   ""},
        ConfigCase{"focus_case", R"({"command":"make test","maxRounds":2,"timeoutSecs":60,"focus":"Security"})",
                   "unknown variant `Security`, expected one of `general`, `security`, `performance`"},
        ConfigCase{"focus_missing", R"({"command":"make test","maxRounds":2,"timeoutSecs":60})",
                   "missing field `focus`"},
        ConfigCase{"focus_number", R"({"command":"make test","maxRounds":2,"timeoutSecs":60,"focus":3})",
                   "invalid type: integer `3`, expected string or map"},
        ConfigCase{"focus_two_keys",
                   R"({"command":"x","maxRounds":2,"timeoutSecs":60,"focus":{"security":null,"general":null}})",
                   "invalid type: map, expected map with a single key"},
        ConfigCase{"command_missing", R"({"maxRounds":2,"timeoutSecs":60,"focus":"general"})",
                   "missing field `command`"},
        ConfigCase{"rounds_negative", R"({"command":"x","maxRounds":-1,"timeoutSecs":60,"focus":"general"})",
                   "invalid value: integer `-1`, expected u32"},
        ConfigCase{"rounds_too_big", R"({"command":"x","maxRounds":4294967296,"timeoutSecs":60,"focus":"general"})",
                   "invalid value: integer `4294967296`, expected u32"},
        ConfigCase{"timeout_fraction", R"({"command":"x","maxRounds":1,"timeoutSecs":10.5,"focus":"general"})",
                   "invalid type: floating point `10.5`, expected u64"},
        ConfigCase{"array_short", R"(["x",1,60])", "invalid length 3, expected struct BrindoConfig with 4 elements"},
        ConfigCase{"string", R"("x")", "invalid type: string \"x\", expected struct BrindoConfig"}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(BrindoRecord, JsonKeysInOrder) {
  BrindoState state;
  state.target = "pane-1";
  state.sessionId = 7;
  // The white space round the command stays in the record, as the expected JSON shows; it is the
  // prompt and the correction that trim it.
  state.config = {" make test\n", 3, 600, BrindoFocus::Performance};
  state.task = "fix it";
  state.startedMs = 1000;
  Verification failed;
  failed.exitCode = 2;
  failed.output = "boom";
  state.verifications = {failed};
  state.awaiting = 42;
  const Json json = brindo_state_to_json(state);
  // The dump is compared as text, so the order of the keys counts as much as their values.
  // Optional fields without a value are written as null, not left out, and what is not set above
  // shows its default, such as phase working and round 0.
  EXPECT_EQ(json.dump(),
            R"({"target":"pane-1","sessionId":7,"config":{"command":" make test\n","maxRounds":3,"timeoutSecs":600,)"
            R"("focus":"performance"},"task":"fix it","phase":"working","round":0,"startedMs":1000,"endedMs":null,)"
            R"("verifications":[{"startedMs":0,"durationMs":0,"exitCode":2,"timedOut":false,"passed":false,)"
            R"("output":"boom"}],"awaiting":42,"note":null})");
  state.phase = BrindoPhase::Cancelled;
  state.endedMs = 2000;
  state.note = "cancelled";
  EXPECT_EQ(brindo_state_to_json(state)["phase"], "cancelled");
  EXPECT_EQ(brindo_state_to_json(state)["endedMs"], 2000);
}

TEST(WorkPrompt, WholeTextForEachFocusAndRoundCount) {
  const std::string expected =
      "[BRINDAXEL] Work on the task below with this procedure:\n"
      "1. Read the relevant code and what it depends on before changing anything.\n"
      "2. Write a short plan: files to change, order, risks, and how you will test it.\n"
      "3. Check the plan against the project's existing structure and conventions.\n"
      "4. Implement it.\n"
      "5. Run `make check` yourself and fix what fails.\n"
      "6. Review your own diff for regressions, with attention to security (input validation, injection, "
      "secrets, permissions).\n"
      "7. Finish with a report: what changed, what you ran and the results. Say plainly what is not verified.\n"
      "When you finish, ZOLT runs `make check` in the workspace and sends you any failure, up to 3 times.\n"
      "\n"
      "Task:\n"
      "add the flag";
  // Command and task are both trimmed on their way into the text: "  make check \n" appears as
  // `make check`, and the prompt ends with "add the flag" without a line feed.
  EXPECT_EQ(brindaxel_work_prompt({"  make check \n", 3, 60, BrindoFocus::Security}, "  add the flag\n"), expected);

  // The general focus adds nothing to step 6, so the sentence ends right after "regressions". The
  // count also chooses the word: 1 gives "time", 0 and 3 give "times".
  const std::string general = brindaxel_work_prompt({"t", 1, 60, BrindoFocus::General}, "x");
  EXPECT_NE(general.find("6. Review your own diff for regressions.\n"), std::string::npos);
  EXPECT_NE(general.find("up to 1 time.\n"), std::string::npos);
  EXPECT_NE(brindaxel_work_prompt({"t", 0, 60, BrindoFocus::General}, "x").find("up to 0 times."), std::string::npos);
  EXPECT_NE(brindaxel_work_prompt({"t", 2, 60, BrindoFocus::Performance}, "x")
                .find("regressions, with attention to performance (complexity, allocations, I/O; measure where you "
                      "can).\n"),
            std::string::npos);
}

struct IdleCase {
  const char* name;
  // In order: the present time, the time of the send, the user's last typing and the agent's last
  // output, in milliseconds. nullopt means that it has not happened.
  IdleInputs inputs;
  bool idle;
};

class IdleTest : public ::testing::TestWithParam<IdleCase> {};

// The limits come from the default BrindoTimings, so changing a default there moves the edges that
// the cases below sit on.
TEST_P(IdleTest, Judges) { EXPECT_EQ(agent_is_idle(GetParam().inputs, BrindoTimings{}), GetParam().idle); }

// Well above zero, so that cases can take a few seconds off it, as in kSent - 3000, without the
// unsigned value wrapping.
constexpr std::uint64_t kSent = 100'000;

// Cases come in pairs on either side of a limit. With output at +500, a present time of +3499
// gives 2999 ms of quiet and is not idle, while +3500 gives 3000 and is. Typing 1999 ms ago still
// holds the agent as not idle; 2000 ms ago no longer does.
INSTANTIATE_TEST_SUITE_P(
    Cases, IdleTest,
    ::testing::Values(
        // The agent reacted (output 500 ms after the send) and has been quiet 3 s since: idle at once.
        IdleCase{"reacted_then_quiet", {kSent + 3500, kSent, std::nullopt, kSent + 500}, true},
        IdleCase{"reacted_still_printing", {kSent + 3499, kSent, std::nullopt, kSent + 500}, false},
        // Output within the reaction margin is the echo of the message, not a reaction.
        IdleCase{"only_echo_before_ten_seconds", {kSent + 9999, kSent, std::nullopt, kSent + 400}, false},
        IdleCase{"only_echo_after_ten_seconds", {kSent + 10000, kSent, std::nullopt, kSent + 400}, true},
        IdleCase{"never_printed_before_ten_seconds", {kSent + 9999, kSent, std::nullopt, std::nullopt}, false},
        IdleCase{"never_printed_after_ten_seconds", {kSent + 10000, kSent, std::nullopt, std::nullopt}, true},
        IdleCase{"user_typed_lately", {kSent + 20000, kSent, kSent + 18001, kSent + 500}, false},
        IdleCase{"user_typed_two_seconds_ago", {kSent + 20000, kSent, kSent + 18000, kSent + 500}, true},
        // A message never sent counts as sent at time 0: long ago, so only quiet matters.
        IdleCase{"not_sent_and_quiet", {kSent, 0, std::nullopt, kSent - 3000}, true},
        IdleCase{"not_sent_but_printing", {kSent, 0, std::nullopt, kSent - 100}, false},
        // Clocks that went backwards saturate at 0 instead of wrapping round to "long ago".
        IdleCase{"output_in_the_future", {kSent + 20000, kSent, std::nullopt, kSent + 30000}, false}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(Correction, WholeMessage) {
  Verification result;
  result.exitCode = 2;
  result.durationMs = 1234;
  result.output = "FAIL test_a\n\n  \n";
  // Trailing blank lines are dropped so that the closing fence follows the last line of text, and
  // 1234 ms is shown as 1.2 s. The round is passed in, while the "3" comes from the settings.
  EXPECT_EQ(brindaxel_correction({" make test ", 3, 60, BrindoFocus::General}, 2, result),
            "[BRINDAXEL] Verification failed (correction round 2 of 3): `make test` exited with code 2 after 1.2 s.\n"
            "Last output:\n"
            "```\n"
            "FAIL test_a\n"
            "```\n"
            "Find the cause, fix it, run `make test` again, and report.");
  // Without an exit code the wording depends on timedOut: when set, the text gives the limit from
  // the settings, 60 s; when not, it says that the command could not be run.
  result.exitCode.reset();
  result.timedOut = true;
  EXPECT_NE(brindaxel_correction({"x", 3, 60, BrindoFocus::General}, 1, result).find("`x` did not finish within 60 s"),
            std::string::npos);
  result.timedOut = false;
  EXPECT_NE(brindaxel_correction({"x", 3, 60, BrindoFocus::General}, 1, result).find("`x` could not be run after"),
            std::string::npos);
}

TEST(Correction, ColouredOutputBecomesPlainText) {
  const std::string coloured =
      "\x1b[1;31mFAILED\x1b[0m tests/a.py::test_x\r\n\x1b]0;title\x07\x1b(Bok \x1b[32m✓\x1b[m\tdone\x7f\x01\r\n";
  // Colour sequences, the window title up to its closing \x07, the character set switch and the
  // stray control bytes all go, while the tab and the check mark stay. The white space at the end
  // is trimmed.
  EXPECT_EQ(correction_output_tail(coloured), "FAILED tests/a.py::test_x\n\nok ✓\tdone");
  // The text that goes to the agent has no control character but tab and line feed.
  Verification result;
  result.exitCode = 1;
  // \xc2\x9b is U+009B in UTF-8, the single-character form of ESC [, so with 2J it is a
  // clear-screen sequence. The literal is split because the 2 would otherwise be read as another
  // hex digit of \x9b.
  result.output = coloured + "\xc2\x9b" + "2J";
  const std::string message = brindaxel_correction({"pytest", 1, 60, BrindoFocus::General}, 1, result);
  for (const char c : message) {
    // char may be signed, which would make the bytes of the check mark negative and fail the
    // comparison with 0x20.
    const auto byte = static_cast<unsigned char>(c);
    EXPECT_TRUE(byte >= 0x20 || c == '\n' || c == '\t') << static_cast<int>(byte);
    EXPECT_NE(byte, 0x7f);
  }
  // The loop cannot catch this one, since both of its bytes are above 0x20.
  EXPECT_EQ(message.find("\xc2\x9b"), std::string::npos);
}

TEST(Correction, QuotesOnlyTheLastFourKilobytesFromACharacterStart) {
  std::string output;
  for (int i = 0; i < 3000; ++i) output += "é";  // two bytes each
  output = "x" + output + "END";
  // The text is 1 + 6000 + 3 = 6004 bytes, so its last 4096 start at offset 1908. Each é starts at
  // an odd offset, so that is the second byte of one; moving on to 1909 leaves 4095 bytes, inside
  // the range checked below.
  const std::string tail = correction_output_tail(output);
  EXPECT_LE(tail.size(), 4096u);
  EXPECT_GE(tail.size(), 4094u);
  EXPECT_TRUE(tail.ends_with("END"));
  // In UTF-8 a byte of the form 10xxxxxx continues a character, so the tail must not start with
  // one.
  EXPECT_NE(static_cast<unsigned char>(tail.front()) & 0xC0, 0x80);
  // A colour sequence cut by the 4 KiB mark does not leave half of itself behind as text.
  const std::string coloured = "\x1b[31m" + std::string(4094, 'a') + "\x1b[0m";
  // The raw text is 5 + 4094 + 4 = 4103 bytes. Taking its last 4096 would lose the first 7, two of
  // them letters. All 4094 letters are expected, so the sequences must not count towards the
  // limit.
  EXPECT_EQ(correction_output_tail(coloured), std::string(4094, 'a'));
}

}  // namespace
}  // namespace zolt::composer
