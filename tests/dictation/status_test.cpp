/*
 * Checks the JSON written for dictation events, levels and status, the search for a running
 * process by name, and how settings, environment and dictionary file become a DictationConfig. The
 * JSON tests compare the dumped text, so the order of the keys counts as well as their values.
 * Tests that build a config first unset ZOLT_VEXMUR_DIR and LOCALAPPDATA, so the machine's own
 * values cannot change the result, and ScopedEnv holds those changes for the test.
 */
#include "dictation/status.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/process.h"
#include "dictation/dictation_settings.h"
#include "dictation/dictionary.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace zolt::dictation {
namespace {

// Fields not named in the initializer, such as reason or text, must be missing from the JSON
// rather than appear as null.
TEST(DictationEvents, SerialiseOnlyWhatIsPresentInOrder) {
  EXPECT_EQ(dictation_event_json({.take = 3, .phase = DictationPhase::Listening, .trigger = TakeTrigger::Hotkey}).dump(),
            R"({"take":3,"phase":"listening","trigger":"hotkey"})");
  EXPECT_EQ(dictation_event_json({.take = 3,
                                  .phase = DictationPhase::Failed,
                                  .trigger = TakeTrigger::Hotkey,
                                  .reason = DictationFailure::NothingHeard,
                                  .message = "No words were recognized"})
                .dump(),
            R"({"take":3,"phase":"failed","trigger":"hotkey","reason":"nothingHeard","message":"No words were recognized"})");
  EXPECT_EQ(dictation_event_json({.take = 1, .phase = DictationPhase::Done, .trigger = TakeTrigger::Button, .text = "hi."})
                .dump(),
            R"({"take":1,"phase":"done","trigger":"button","text":"hi."})");
}

TEST(DictationEvents, LevelsAreRoundedToThousandths) {
  EXPECT_EQ(dictation_level_json(3, 0.41249f).dump(), "[3,0.412]");
  // 0.4125f is stored slightly low, at about 0.41249999. Multiplied by 1000 in float it rounds to
  // 412.5 and so gives 0.413; the same product in double would stay below the half and give 0.412.
  EXPECT_EQ(dictation_level_json(3, 0.4125f).dump(), "[3,0.413]");
  EXPECT_EQ(dictation_level_json(3, 0.0f).dump(), "[3,0.0]");
  // JSON has no notation for NaN or infinity, so both become null and the pair keeps its two
  // elements.
  EXPECT_EQ(dictation_level_json(3, NAN).dump(), "[3,null]");
  EXPECT_EQ(dictation_level_json(3, INFINITY).dump(), "[3,null]");
}

// Starts a real sleep process to search for. One name is a letter too long and one a letter too
// short, which rules out a prefix match in either direction.
TEST(SiblingProcess, MatchesTheNameIgnoringAsciiCaseOnly) {
  base::SpawnOptions options;
  options.argv = {"sleep", "30"};
  auto sleeper = base::Process::spawn(options);
  ASSERT_TRUE(sleeper);
  EXPECT_TRUE(process_running("SLEEP"));
  EXPECT_FALSE(process_running("sleepx"));
  EXPECT_FALSE(process_running("slee"));
  test::ScopedEnv env;
  // A value of blanks counts as not set, so the default name comes back.
  env.set("ZOLT_VEXMUR_PROCESS", "   ");
  EXPECT_EQ(vexmur_process_name(), "vexmur.exe");
  // Points the check at the sleep process started above, in another letter case, so vexmur_running
  // has something to find.
  env.set("ZOLT_VEXMUR_PROCESS", "Sleep");
  EXPECT_TRUE(vexmur_running());
}

// Unlike the events, the status writes its keys even at their defaults, as false or 0.
TEST(DictationStatus, KeysComeInTheirOrder) {
  DictationStatus status;
  status.hotkey = "ctrl+shift+win";
  status.dictionary = "/data/voice/dictionary.json";
  EXPECT_EQ(dictation_status_json(status).dump(),
            R"({"listening":false,"working":0,"take":0,"hasKey":false,"vexmurHasKey":false,"vexmurRunning":false,)"
            R"("hotkey":"ctrl+shift+win","hotkeyAvailable":false,"dictionary":"/data/voice/dictionary.json"})");
}

TEST(DictationSettings, ReadsEachSettingWithItsDefault) {
  test::TempDir data;
  test::ScopedEnv env;
  env.unset("ZOLT_STT_URL").unset("ZOLT_VEXMUR_DIR").unset("LOCALAPPDATA");
  struct LanguageCase {
    Json value;
    std::optional<std::string> expected;
  };
  // The value is trimmed and lowercased, and codes of two or three ASCII letters pass: "EN" gives
  // "en" and " hrv " gives "hrv". "éé" has two characters but no ASCII letter, and the number 5 is
  // not a string, so both give nullopt.
  for (const auto& c : {LanguageCase{"EN", "en"}, LanguageCase{" hrv ", "hrv"}, LanguageCase{"en-US", std::nullopt},
                        LanguageCase{"", std::nullopt}, LanguageCase{5, std::nullopt}, LanguageCase{"e", std::nullopt},
                        LanguageCase{"éé", std::nullopt}}) {
    EXPECT_EQ(language_from_setting({{"voice.dictation.language", c.value}}), c.expected) << c.value.dump();
  }
  const std::map<std::string, Json> settings{{"voice.dictation.cleanFillers", "false"},
                                             {"voice.dictation.punctuate", false},
                                             {"voice.dictation.microphone", "  hw:1  "}};
  const auto config = dictation_config_from(settings, "key", data.path());
  EXPECT_TRUE(config.clean_fillers);  // a string is not a switch
  EXPECT_FALSE(config.punctuate);
  // Not among the settings, so this is its default. The microphone below loses its surrounding
  // blanks.
  EXPECT_TRUE(config.duck_audio);
  EXPECT_EQ(config.microphone, "hw:1");
  EXPECT_EQ(config.url, builtin_stt_endpoint());
  EXPECT_TRUE(config.url.ends_with("/openai/v1/audio/transcriptions"));
}

// Blanks matter only for deciding whether the variable is set: an address is kept with its spaces,
// but a value of nothing else falls back to the built-in endpoint.
TEST(DictationSettings, TheEndpointComesFromTheEnvironmentUntrimmed) {
  test::ScopedEnv env;
  env.set("ZOLT_STT_URL", "  http://127.0.0.1:9/x  ");
  EXPECT_EQ(stt_endpoint(), "  http://127.0.0.1:9/x  ");
  env.set("ZOLT_STT_URL", "   ");
  EXPECT_EQ(stt_endpoint(), builtin_stt_endpoint());
}

TEST(DictationSettings, TheUsersDictionaryOverlaysTheBuiltInRows) {
  test::TempDir data;
  test::ScopedEnv env;
  env.unset("ZOLT_VEXMUR_DIR").unset("LOCALAPPDATA");
  const auto builtin = builtin_vocabulary();
  ASSERT_FALSE(builtin.empty());
  // Takes whatever key comes first instead of naming one, so the test holds when the built-in rows
  // change.
  const std::string heard = builtin.begin()->first;
  data.write("voice/dictionary.json", Json({{heard, "Mine"}, {"zolt mirva", "ZOLTMIRVA"}}).dump());
  const auto config = dictation_config_from({}, std::nullopt, data.path());
  EXPECT_EQ(config.vocabulary.at(heard), "Mine");
  EXPECT_EQ(config.vocabulary.at("zolt mirva"), "ZOLTMIRVA");
  // Replacing heard adds no row and "zolt mirva" adds one unless it is built in already: 10
  // built-in rows would become 11, or stay 10.
  EXPECT_EQ(config.vocabulary.size(), builtin.size() + (builtin.contains("zolt mirva") ? 0 : 1));
}

}  // namespace
}  // namespace zolt::dictation
