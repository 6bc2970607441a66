/*
 * Feeds transcripts to the cleaning step and compares the exact text that comes back. A table
 * covers fillers, spacing and the closing period with an empty vocabulary, and separate tests
 * cover the replacement of heard forms by written ones. Together they fix the order of the steps:
 * fillers go first, then the vocabulary is applied, then the period is added.
 */
#include "dictation/clean_transcript.h"

#include <gtest/gtest.h>

namespace zolt::dictation {
namespace {

struct CleanCase {
  std::string text;
  bool fillers;
  bool punctuate;
  std::string expected;
};

class CleanTranscriptCases : public testing::TestWithParam<CleanCase> {};

TEST_P(CleanTranscriptCases, CleansAsTheUserExpects) {
  const auto& c = GetParam();
  EXPECT_EQ(clean_transcript(c.text, CleanOptions{c.fillers, c.punctuate}, {}), c.expected) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CleanTranscriptCases,
    testing::Values(
        CleanCase{"Um, I think, uh, we should go.", true, true, "I think, we should go."},
        CleanCase{"UMBRELLA", true, false, "UMBRELLA"},                  // a word that begins like a filler
        CleanCase{"album summer", true, false, "album summer"},          // fillers inside words stay
        CleanCase{"that is it Hmm", true, false, "that is it"},          // a filler at the end
        CleanCase{"well hmm, ok", true, false, "well ok"},               // the comma after a filler goes with it
        CleanCase{"ovaj znači mislim da", true, false, "da"},            // the other language's fillers, č included
        CleanCase{"um hello", false, false, "um hello"},                 // fillers kept when switched off
        CleanCase{"hello  ,  world .", false, false, "hello, world."},   // blanks before marks, runs of blanks
        CleanCase{"a\n\nb", false, false, "a b"},                        // a run of line feeds becomes one space
        CleanCase{"a\nb", false, false, "a\nb"},                         // a single line feed stays
        CleanCase{"so , um  like this", true, false, "so, like this"},
        CleanCase{"so , um  like this", true, true, "so, like this."},
        CleanCase{"hello", false, true, "hello."},
        CleanCase{"really?", false, true, "really?"},
        CleanCase{"wait\u2026", false, true, "wait\u2026"},
        CleanCase{"ok!", false, true, "ok!"},
        CleanCase{"hello", false, false, "hello"},
        CleanCase{"um, uh", true, true, ""},                             // only fillers: nothing is left
        CleanCase{"   ", true, true, ""}));

TEST(CleanTranscript, LongerHeardFormsWinAndMatchWholeWordsInAnyCase) {
  // "git" also matches the start of "git hub". If it were tried first, the result would be "Git
  // hub".
  const Vocabulary vocabulary{{"git hub", "GitHub"}, {"git", "Git"}};
  const CleanOptions plain{false, false};
  EXPECT_EQ(clean_transcript("push to git hub", plain, vocabulary), "push to GitHub");
  EXPECT_EQ(clean_transcript("Git Hub works", plain, vocabulary), "GitHub works");
  EXPECT_EQ(clean_transcript("GIT status", plain, vocabulary), "Git status");
  EXPECT_EQ(clean_transcript("digit", plain, vocabulary), "digit");
}

TEST(CleanTranscript, WrittenFormsAreInsertedLiterally) {
  // The written form is $1 \1 once the literal is unescaped. Both parts are group references in
  // common replacement syntaxes, so they must not be expanded.
  const Vocabulary vocabulary{{"dollar one", "$1 \\1"}};
  EXPECT_EQ(clean_transcript("say dollar one", CleanOptions{false, false}, vocabulary), "say $1 \\1");
}

TEST(CleanTranscript, HeardFormsWithPatternCharactersMatchThemselves) {
  // Read as a pattern, "a.b" would also match "axb", and "x(y" would have an unclosed group.
  const Vocabulary vocabulary{{"a.b", "AB"}, {"x(y", "XY"}};
  EXPECT_EQ(clean_transcript("a.b x(y but not axb or xy", CleanOptions{false, false}, vocabulary),
            "AB XY but not axb or xy");
}

TEST(CleanTranscript, NonAsciiHeardFormsLowerCaseFully) {
  // Ž takes two bytes in UTF-8, so lower-casing ASCII letters alone would leave the word
  // unmatched.
  const Vocabulary vocabulary{{"žurka", "Žurka!"}};
  EXPECT_EQ(clean_transcript("ŽURKA sutra", CleanOptions{false, false}, vocabulary), "Žurka! sutra");
}

TEST(CleanTranscript, FillersGoBeforeTheVocabularyAndPunctuationComesLast) {
  const Vocabulary vocabulary{{"zolt mirva", "ZOLTMIRVA"}};
  EXPECT_EQ(clean_transcript("  um open zolt mirva  ", CleanOptions{true, true}, vocabulary), "open ZOLTMIRVA.");
}

TEST(TidySpacing, KeepsSingleBreaksAndTrims) {
  // A tab among blanks is part of a run and shrinks to one space, while a lone tab stays.
  EXPECT_EQ(tidy_spacing(" a \t b ! "), "a b!");
  EXPECT_EQ(tidy_spacing("a\tb"), "a\tb");
}

}  // namespace
}  // namespace zolt::dictation
