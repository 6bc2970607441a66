/*
 * Checks how stored memory entries become one bounded text, and how the size limit for that text
 * is worked out. The fixture tests write rows into a fresh database through add and read them back
 * through build, which yields the text, the ids used in it and the number of entries left out.
 * Exact strings are compared, so headings, indentation and blank lines are part of what is
 * checked. The last test uses no database and covers only the arithmetic that derives the limit.
 */
#include "plugins/memory_prompt.h"

#include <gtest/gtest.h>

#include <string>

#include "plugins/memory_entry.h"
#include "store/db_open.h"
#include "support/temp_dir.h"

namespace zolt::plugins {
namespace {

// The prompt has to open with exactly these 240 characters. Thresholds further down, such as 381
// and 383, are built on that length, so new wording here moves them too.
const std::string kHeader =
    "Memory from ZOLTMIRVA, kept by the user for this work. Verified entries were confirmed by the user or by "
    "ZOLTMIRVA's own checks. Unverified entries are what an agent reported earlier and nobody checked: confirm "
    "them before you rely on them.";

class MemoryPromptTest : public ::testing::Test {
 protected:
  MemoryPromptTest() : db(store::db_open(dir.path() + "/zolt.db").value()) {}

  std::int64_t add(MemoryScope scope, const std::string& scope_id, MemoryKind kind, const std::string& text) {
    // ASSERT_TRUE cannot be used in a function that returns a value. A failed insert is therefore
    // recorded as a test failure, and the caller gets 0 in place of an id.
    auto inserted = memory_insert(db, scope, scope_id, kind, "user", text);
    EXPECT_TRUE(inserted.has_value());
    return inserted ? inserted->entry.id : 0;
  }

  MemoryPrompt build(std::optional<std::string> root, std::optional<std::int64_t> teammate = std::nullopt,
                     std::optional<std::string> mission = std::nullopt, std::size_t budget = kMemoryPromptBudget) {
    return build_memory_prompt(db, std::move(root), teammate, std::move(mission), budget).value();
  }

  // Must stay above db: members are initialised in declaration order and db opens its file inside
  // this folder. Destruction runs in reverse, so the connection goes first.
  test::TempDir dir;
  store::Connection db;
};

TEST_F(MemoryPromptTest, NothingApplies) {
  EXPECT_EQ(memory_prompt_to_json(build(std::nullopt)).dump(), R"({"text":null,"ids":[],"leftOut":0})");
  const std::int64_t id = add(MemoryScope::Workspace, "/w", MemoryKind::Note, "off");
  ASSERT_TRUE(memory_set_disabled(db, id, true).has_value());
  add(MemoryScope::Agent, "8", MemoryKind::Note, "another teammate");
  // The first row is disabled and the second belongs to teammate 8 while the prompt is built for
  // 7. Neither counts as left out, because that number is for entries that apply but find no room.
  const MemoryPrompt prompt = build("/w", 7);
  EXPECT_FALSE(prompt.text.has_value());
  EXPECT_TRUE(prompt.ids.empty());
  EXPECT_EQ(prompt.left_out, 0u);
}

TEST_F(MemoryPromptTest, OneNoteAndAMultiLineNote) {
  const std::int64_t tabs = add(MemoryScope::Workspace, "/w", MemoryKind::Note, "Use tabs");
  EXPECT_EQ(build("/w").text, kHeader + "\n\nNotes:\n- [folder] Use tabs");
  const std::int64_t lines = add(MemoryScope::Workspace, "/w", MemoryKind::Note, "a\nb");
  const MemoryPrompt prompt = build("/w");
  // The second line of the note is indented by two spaces, which keeps it inside its list item.
  EXPECT_EQ(prompt.text, kHeader + "\n\nNotes:\n- [folder] Use tabs\n- [folder] a\n  b");
  EXPECT_EQ(prompt.ids, (std::vector<std::int64_t>{tabs, lines}));
}

TEST_F(MemoryPromptTest, OrderedByKindThenScopeThenId) {
  // The rows go in out of order on purpose: the unverified one has the lowest id yet must come
  // last, so insertion order alone cannot produce the expected list.
  const std::int64_t mission_guess = add(MemoryScope::Mission, "m1", MemoryKind::Guess, "mg");
  const std::int64_t agent_note = add(MemoryScope::Agent, "7", MemoryKind::Note, "an");
  const std::int64_t folder_note = add(MemoryScope::Workspace, "/w", MemoryKind::Note, "fn");
  // Stored under "M1" but asked for as "m1" below, and still expected in the result, so the case
  // of a mission id makes no difference.
  const std::int64_t mission_verified = add(MemoryScope::Mission, "M1", MemoryKind::Verified, "mv");
  const std::int64_t folder_verified = add(MemoryScope::Workspace, "/w", MemoryKind::Verified, "fv");
  const std::int64_t folder_note2 = add(MemoryScope::Workspace, "/w", MemoryKind::Note, "fn2");
  const MemoryPrompt prompt = build("/w", 7, "m1");
  EXPECT_EQ(prompt.ids, (std::vector<std::int64_t>{folder_verified, mission_verified, folder_note, folder_note2,
                                                   agent_note, mission_guess}));
  EXPECT_EQ(prompt.text, kHeader +
                             "\n\nVerified:\n- [folder] fv\n- [mission] mv"
                             "\n\nNotes:\n- [folder] fn\n- [folder] fn2\n- [teammate] an"
                             "\n\nUnverified (reported by an agent, not checked):\n- [mission] mg");
}

TEST_F(MemoryPromptTest, AnEntryThatDoesNotFitIsLeftOutAndTheHeadingWaitsForOneThatFits) {
  add(MemoryScope::Workspace, "/w", MemoryKind::Verified, std::string(1900, 'v'));
  const std::int64_t small = add(MemoryScope::Workspace, "/w", MemoryKind::Verified, "short");
  // Of the 1000 characters 120 are held back, which leaves 880. The first entry is too long for
  // that, but the search goes on and the later, shorter one is still used.
  const MemoryPrompt prompt = build("/w", std::nullopt, std::nullopt, 1000);
  EXPECT_EQ(prompt.ids, std::vector<std::int64_t>{small});
  EXPECT_EQ(prompt.left_out, 1u);
  EXPECT_EQ(prompt.text, kHeader + "\n\nVerified:\n- [folder] short\n\n(1 more entry did not fit and was left out.)");
}

TEST_F(MemoryPromptTest, TheBudgetBoundsTheText) {
  for (int i = 0; i < 3; ++i) add(MemoryScope::Workspace, "/w", MemoryKind::Note, "x");
  // A note "x" costs 13 characters: 12 for the line break and "- [folder] ", and 1 for its text.
  // With 240 for the header, 8 for the blank line and "Notes:", and 120 held back, one note needs
  // 381, two need 394 and three need 407. The 120 is held back even when nothing is left out, as
  // the 407 case shows.
  const struct {
    std::size_t budget;
    std::size_t used;
    std::uint32_t left_out;
  } cases[] = {
      {0, 0, 3}, {119, 0, 3}, {120, 0, 3}, {380, 0, 3}, {381, 1, 2}, {394, 2, 1}, {407, 3, 0}, {6000, 3, 0},
  };
  for (const auto& c : cases) {
    const MemoryPrompt prompt = build("/w", std::nullopt, std::nullopt, c.budget);
    EXPECT_EQ(prompt.ids.size(), c.used) << c.budget;
    EXPECT_EQ(prompt.left_out, c.left_out) << c.budget;
    EXPECT_EQ(prompt.text.has_value(), c.used > 0) << c.budget;
    if (prompt.text && c.left_out > 0) {
      const std::string ending = c.left_out == 1 ? "(1 more entry did not fit and was left out.)"
                                                 : "(2 more entries did not fit and were left out.)";
      EXPECT_TRUE(prompt.text->ends_with("\n\n" + ending)) << *prompt.text;
    }
    if (prompt.text) {
      // size() counts bytes while the budget counts characters. The two agree here because the
      // text is plain ASCII.
      EXPECT_LE(prompt.text->size(), c.budget);
    }
  }
}

TEST_F(MemoryPromptTest, CharactersAreCountedNotBytes) {
  // 240 + 8 + 12 + the note: a note of 3 four-byte characters fits a limit of 263 exactly.
  add(MemoryScope::Workspace, "/w", MemoryKind::Note, "\U0001F600\U0001F600\U0001F600");
  // 383 less the 120 held back gives the 263. Counted in bytes the note would be 12 long and the
  // text 272, which would not fit.
  EXPECT_TRUE(build("/w", std::nullopt, std::nullopt, 383).text.has_value());
  EXPECT_FALSE(build("/w", std::nullopt, std::nullopt, 382).text.has_value());
}

TEST(MemoryBudget, ForABrief) {
  // The expected value is 11998 minus the brief, capped at 6000 and never below 0. For example,
  // 11998 - 5999 = 5999, while a brief of 5998 just reaches the cap.
  const struct {
    std::size_t brief;
    std::size_t budget;
  } cases[] = {{0, 6000},     {1, 6000},   {5998, 6000}, {5999, 5999}, {11'617, 381},
               {11'618, 380}, {11'998, 0}, {11'999, 0},  {50'000, 0}};
  for (const auto& c : cases) EXPECT_EQ(memory_budget_for_brief(c.brief), c.budget) << c.brief;
}

}  // namespace
}  // namespace zolt::plugins
