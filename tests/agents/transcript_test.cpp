/*
 * Checks the lookup of saved Claude conversations and a few small parsers for transcript text. The
 * lookup takes the config folder from the environment, turns the working folder into a project
 * key, and searches the folders under `projects` for a file named after the conversation id. It
 * answers Yes, No or CannotTell, and the tests keep the last two apart. Tests that depend on
 * environment variables set them through a ScopedEnv before the first call.
 */
#include <gtest/gtest.h>

#include "agent_test_env.h"
#include "agents/transcript.h"
#include "support/temp_dir.h"

namespace zolt::agents {
namespace {

using test::fixtures;
using test::ScopedEnv;

const std::string kFound = "11111111-2222-4333-8444-555555555555";
const std::string kSummaryOnly = "22222222-3333-4444-8555-666666666666";
const std::string kMoved = "33333333-4444-4555-8666-777777777777";

TEST(Transcripts, ConfigFolderAndProjectKey) {
  ScopedEnv env;
  env.isolate("/usr/bin").set("HOME", "/home/ann").set("CLAUDE_CONFIG_DIR", "");
  EXPECT_EQ(claude_config_dir(), "/home/ann/.claude");
  // HOME is still set here, so this shows that USERPROFILE is preferred.
  env.set("USERPROFILE", "/profile");
  EXPECT_EQ(claude_config_dir(), "/profile/.claude");
  // An explicit config folder beats both home variables and is used as it stands, with no
  // "/.claude" added.
  env.set("CLAUDE_CONFIG_DIR", "/cfg");
  EXPECT_EQ(claude_config_dir(), "/cfg");
  env.unset("CLAUDE_CONFIG_DIR").unset("USERPROFILE").unset("HOME");
  EXPECT_EQ(claude_config_dir(), std::nullopt);

  EXPECT_EQ(claude_project_key("/home/ann/my app"), "-home-ann-my-app");
  // One dash per character, not per byte: the two bytes of "é" give one dash and the underscore
  // gives the other.
  EXPECT_EQ(claude_project_key("/tmp/caf\xC3\xA9_x.y"), "-tmp-caf--x-y");
  // An invalid byte also becomes one dash. The literal is split because "b" is a hex digit and
  // would otherwise be read as part of the escape.
  EXPECT_EQ(claude_project_key("/a\xFF" "b"), "-a-b");
}

TEST(Transcripts, FoundInTheKeyFolderOrAnotherOne) {
  ScopedEnv env;
  env.isolate("/usr/bin").set("CLAUDE_CONFIG_DIR", fixtures() + "/claude-config");
  EXPECT_EQ(claude_has_conversation("claude", "/work/demo app", kFound), ConversationPresence::Yes);
  EXPECT_EQ(claude_has_conversation("claude", "/work/demo app", "11111111-2222-4333-8444-555555555555"),
            ConversationPresence::Yes);
  // The working folder does not lead to this conversation's folder, so the search must go on to
  // the other project folders.
  EXPECT_EQ(claude_has_conversation("claude", "/elsewhere", kMoved), ConversationPresence::Yes);
  EXPECT_EQ(claude_has_conversation("claude", "/work/demo app", kSummaryOnly), ConversationPresence::No);
  EXPECT_EQ(claude_has_conversation("claude", "/work/demo app", "44444444-4444-4444-8444-444444444444"),
            ConversationPresence::No);
  // A malformed id counts as a conversation that does not exist, not as an unanswerable question.
  EXPECT_EQ(claude_has_conversation("claude", "/work/demo app", "not-a-uuid"), ConversationPresence::No);
  EXPECT_EQ(claude_has_conversation("codex", "/work/demo app", kFound), ConversationPresence::CannotTell);
  // The engine name is matched with its letter case.
  EXPECT_EQ(claude_has_conversation("Claude", "/work/demo app", kFound), ConversationPresence::CannotTell);
  env.set("CLAUDE_CONFIG_DIR", fixtures() + "/nowhere");
  EXPECT_EQ(claude_has_conversation("claude", "/work/demo app", kFound), ConversationPresence::No);
  // With the variable pointing at a folder that lacks the conversation the answer was No; with the
  // variable gone the answer is CannotTell.
  env.unset("CLAUDE_CONFIG_DIR");
  EXPECT_EQ(claude_has_conversation("claude", "/work/demo app", kFound), ConversationPresence::CannotTell);
}

TEST(Transcripts, KeyFolderInOtherCaseComesFirstAndFilesAreIgnored) {
  zolt::test::TempDir config;
  ScopedEnv env;
  env.isolate("/usr/bin").set("CLAUDE_CONFIG_DIR", config.path());
  // Has to run before the first write, while there is no `projects` folder; that case is nullopt,
  // not an empty list.
  EXPECT_TRUE(claude_project_dirs(config / "projects") == std::nullopt);
  // A file named like the key is not a folder; the folder in other case holds the conversation.
  config.write("projects/-work-demo-app", "not a folder");
  // Differs from the key "-work-demo-app" only in letter case, so the file system must allow both
  // names side by side.
  config.write("projects/-WORK-Demo-App/" + kFound + ".jsonl", "{\"type\":\"user\"}\n");
  EXPECT_EQ(claude_project_dirs(config / "projects")->size(), 1u);
  EXPECT_EQ(claude_has_conversation("claude", "/work/demo app", kFound), ConversationPresence::Yes);
}

TEST(Transcripts, OnlyTheFirstEightMebibytesAreRead) {
  zolt::test::TempDir config;
  ScopedEnv env;
  env.isolate("/usr/bin").set("CLAUDE_CONFIG_DIR", config.path());
  const std::string filler = std::string(1000, 'x') + "\n";
  std::string early, late;
  while (early.size() + filler.size() < kTranscriptReadLimit - 100) early += filler;
  // Copied before the assistant line is added to `early`; a later copy would carry that line
  // inside the limit and spoil the No case.
  late = early;
  while (late.size() < kTranscriptReadLimit) late += filler;
  // The loop left more than 100 bytes below the limit and this line takes 21, so it fits
  // completely. In `late` the same line starts at or beyond the limit.
  early += "{\"type\":\"assistant\"}\n";
  late += "{\"type\":\"assistant\"}\n";
  // The key of "/x" is "-x", so the file in folder "a" is reached only through the search of other
  // folders.
  config.write("projects/a/" + kFound + ".jsonl", late);
  EXPECT_EQ(claude_has_conversation("claude", "/x", kFound), ConversationPresence::No);
  // Same path as before, so the Yes also depends on the new content replacing the old.
  config.write("projects/a/" + kFound + ".jsonl", early);
  EXPECT_EQ(claude_has_conversation("claude", "/x", kFound), ConversationPresence::Yes);
}

TEST(Transcripts, SlashCommands) {
  EXPECT_EQ(slash_command_text("<command-name>/model</command-name><command-args>opus</command-args>"), "/model opus");
  // Blanks around the name are trimmed, and empty arguments leave no trailing space.
  EXPECT_EQ(slash_command_text("<command-name> /model </command-name>\n<command-args></command-args>"), "/model");
  // Without a closing tag the name runs to the end of the text.
  EXPECT_EQ(slash_command_text("<command-name>/clear"), "/clear");
  EXPECT_EQ(slash_command_text("<command-name>/a<command-name>/b</command-name>"), "/a");
  EXPECT_EQ(slash_command_text("<command-args>opus</command-args>"), std::nullopt);
}

TEST(Transcripts, Timestamps) {
  EXPECT_EQ(parse_timestamp_ms("2024-02-29T12:00:00Z"), 1709208000000);
  // One fraction digit means tenths, so .5 adds 500 ms. A zero offset is accepted as equal to Z.
  EXPECT_EQ(parse_timestamp_ms("2024-02-29T12:00:00.5+00:00"), 1709208000500);
  EXPECT_EQ(parse_timestamp_ms("2025-01-31T17:04:05.123456Z"), 1738343045123);
  EXPECT_EQ(parse_timestamp_ms("1970-01-01T00:00:00.Z"), 0);
  // Each string breaks one rule: a non-zero offset, a space instead of T, a time before 1970, no
  // zone, text after the zone, a letter among the digits, too few characters.
  for (const char* bad : {"2024-02-29T12:00:00+01:00", "2024-02-29 12:00:00Z", "1969-12-31T23:59:59Z",
                          "2024-02-29T12:00:00", "2024-02-29T12:00:00Zx", "2024-0a-29T12:00:00Z", "short"}) {
    EXPECT_EQ(parse_timestamp_ms(bad), std::nullopt) << bad;
  }
  EXPECT_EQ(leading_number("12 lines"), "12");
  EXPECT_EQ(leading_number("x12"), "");
  // The first character is an Arabic-Indic digit; only ASCII digits count. The split literal keeps
  // the 2 out of the hex escape.
  EXPECT_EQ(leading_number("\xD9\xA1" "2"), "");
}

TEST(Transcripts, FreshIdsOnlyWithASessionOption) {
  EXPECT_EQ(fresh_conversation_id(std::nullopt), std::nullopt);
  const auto id = fresh_conversation_id("--session-id");
  ASSERT_TRUE(id);
  EXPECT_EQ(id->size(), 36u);
  // In the 36-character text form of a UUID, index 14 is the version digit, and 4 marks a random
  // one.
  EXPECT_EQ((*id)[14], '4');
  EXPECT_NE(*id, *fresh_conversation_id("--session-id"));
}

}  // namespace
}  // namespace zolt::agents
