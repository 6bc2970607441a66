// The dictation commands through the dispatcher: the key's rules, the status before any take, toggling.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "dictation/engine.h"
#include "store/secrets.h"
#include "support/command_harness.h"
#include "support/scoped_env.h"

namespace zolt {
namespace {

using namespace std::chrono_literals;

// Gives the engine a fixed configuration with a key and drops the events and levels it reports.
// The URL is on the loopback address, so a request made with it stays on this machine.
class KeyedHost : public dictation::DictationHost {
 public:
  dictation::DictationConfig dictation_config() override {
    dictation::DictationConfig config;
    config.url = "http://127.0.0.1:1/";
    config.key = "sk-test";
    config.duck_audio = false;
    return config;
  }
  void emit_dictation_event(const dictation::DictationEvent&) override {}
  void emit_dictation_level(std::uint64_t, float) override {}
  bool vexmur_running() override { return false; }
};

// Members are destroyed in reverse order, so the harness h goes first and env last: the redirected
// variables still hold while the harness shuts down.
class DictationCommands : public ::testing::Test {
 protected:
  DictationCommands() {
    env.set("HOME", h.data / "home").set("XDG_CONFIG_HOME", h.data / "config").set("TMPDIR", h.data.path());
    env.unset("ZOLT_CREDENTIAL_PREFIX").unset("ZOLT_VEXMUR_DIR").unset("LOCALAPPDATA");
    store::set_secret_backend(store::SecretBackend::File);
  }
  // Runs before the members are destroyed, while h.state still exists. A take left open by a
  // failed expectation is cancelled first, then the microphone's command queue is closed.
  ~DictationCommands() override {
    if (h.state->dictation) {
      (void)h.state->dictation->take_cancel();
      h.state->dictation->mic().commands->close();
    }
  }
  std::optional<std::string> stored_key() { return store::secret_get("voice/groq-api-key").value(); }

  test::ScopedEnv env;
  test::CommandHarness h;
};

TEST_F(DictationCommands, TheKeyIsTrimmedRefusedWithSpacesAndDeletedWhenBlank) {
  EXPECT_EQ(h.ok("dictation_set_key", {{"key", "  abc  "}}), Json());
  EXPECT_EQ(stored_key(), "abc");
  EXPECT_EQ(h.fails("dictation_set_key", {{"key", "ab c"}}, "InvalidInput"), "invalid input: an API key has no spaces");
  // U+00A0 is the no-break space, two bytes in UTF-8, so a check for ASCII spaces alone would let
  // this key through.
  EXPECT_EQ(h.fails("dictation_set_key", {{"key", "ab\u00A0c"}}, "InvalidInput"),
            "invalid input: an API key has no spaces");
  EXPECT_EQ(stored_key(), "abc");  // nothing stored by a refusal
  h.ok("dictation_set_key", {{"key", "   "}});
  EXPECT_EQ(stored_key(), std::nullopt);
  // A key is stored again so that the deletion by null can be seen.
  h.ok("dictation_set_key", {{"key", "again"}});
  h.ok("dictation_set_key", {{"key", nullptr}});
  EXPECT_EQ(stored_key(), std::nullopt);
  // Leaving the argument out is accepted too, even with nothing stored to delete.
  h.ok("dictation_set_key", Json::object());
}

TEST_F(DictationCommands, TheStatusBeforeAnyTake) {
  h.ok("dictation_set_key", {{"key", "sk"}});
  const Json info = h.ok("dictation_info");
  EXPECT_EQ(info["listening"], false);
  EXPECT_EQ(info["working"], 0);
  EXPECT_EQ(info["take"], 0);
  EXPECT_EQ(info["hasKey"], true);
  EXPECT_EQ(info["vexmurHasKey"], false);
  EXPECT_EQ(info["hotkeyAvailable"], false);
  EXPECT_EQ(info["dictionary"], h.data / "voice/dictionary.json");
  std::vector<std::string> keys;
  for (const auto& [key, value] : info.items()) keys.push_back(key);
  // Comparing vectors fixes the order of the fields as well as their names.
  EXPECT_EQ(keys, (std::vector<std::string>{"listening", "working", "take", "hasKey", "vexmurHasKey", "vexmurRunning",
                                            "hotkey", "hotkeyAvailable", "dictionary"}));
}

TEST_F(DictationCommands, ToggleStartsAndStopsAndChordIsPushToTalk) {
  // No key is stored in this test; the engine placed here gets its key from KeyedHost.
  h.state->dictation = dictation::DictationEngine::create(dictation::mic_thread_start(h.data / "missing.wav"), nullptr);
  h.state->dictation->attach_host(std::make_shared<KeyedHost>());
  EXPECT_EQ(h.ok("dictation_toggle"), "listening");
  EXPECT_EQ(h.ok("dictation_start"), "alreadyListening");
  EXPECT_EQ(h.ok("dictation_info")["listening"], true);
  EXPECT_EQ(h.ok("dictation_toggle"), "stopped");
  // The toggle above has already ended the take, so there is nothing left to stop.
  EXPECT_EQ(h.ok("dictation_stop"), false);
  EXPECT_EQ(h.ok("dictation_chord", {{"down", true}}), Json());
  // The first toggle opened take 1, the start during it opened none, and pressing the chord opened
  // take 2.
  EXPECT_EQ(h.ok("dictation_info")["take"], 2);
  EXPECT_EQ(h.ok("dictation_chord", {{"down", false}}), Json());
  EXPECT_EQ(h.ok("dictation_info")["listening"], false);
  EXPECT_FALSE(h.call("dictation_chord", Json::object()).ok);  // "down" is required
}

TEST_F(DictationCommands, MicrophonesAreASortedListOfNames) {
  const Json names = h.ok("dictation_microphones");
  ASSERT_TRUE(names.is_array());
  std::vector<std::string> list = names.get<std::vector<std::string>>();
  EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
  // Relies on the sorted order checked above: equal names are then neighbours, so one pass finds a
  // duplicate. An empty list passes as well.
  EXPECT_EQ(std::adjacent_find(list.begin(), list.end()), list.end());
  EXPECT_EQ(std::find(list.begin(), list.end(), "null"), list.end());
}

}  // namespace
}  // namespace zolt
