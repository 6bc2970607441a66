/*
 * Runs the Vexmur import against a temporary folder, with an in-memory store standing where
 * credentials would go. The fixture points the environment at that folder; each import test then
 * writes the source and program files it needs, calls import_vexmur and compares the returned
 * counts, the stored values and the dictionary's exact bytes. The import handles the key first and
 * the words second, so a refused key leaves the dictionary alone. Words the program already has
 * win over imported ones.
 */
#include "dictation/vexmur_import.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "dictation/dictionary.h"
#include "support/file_text.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace zolt::dictation {
namespace {

// Records what the import stores, or refuses like a store that cannot write.
struct FakeStore {
  // Holds the last value stored under each name; an empty map after an import shows that no key
  // was stored.
  std::map<std::string, std::string> values;
  // While this is set, each call returns a copy of the error and stores nothing.
  std::optional<AppError> refusal;

  // The returned function captures this, so the FakeStore must outlive it and must not be moved
  // meanwhile.
  SecretSetter setter() {
    return [this](std::string_view name, std::string_view value) -> Result<void> {
      if (refusal) return std::unexpected(*refusal);
      values[std::string(name)] = std::string(value);
      return {};
    };
  }
};

class VexmurImportTest : public ::testing::Test {
 protected:
  // With LOCALAPPDATA unset, the override variable alone decides the folder, so a real profile on
  // the machine cannot leak into a test.
  VexmurImportTest() {
    env.set("ZOLT_VEXMUR_DIR", dir / "vexmur");
    env.unset("LOCALAPPDATA");
  }
  std::string own() { return dictionary_path(dir / "data"); }

  test::TempDir dir;
  test::ScopedEnv env;
  FakeStore store;
};

TEST_F(VexmurImportTest, TheFolderComesFromTheEnvironmentAndEmptyValuesCountAsUnset) {
  test::ScopedEnv local;
  // Both variables are present but empty, which must give no folder, not a path such as "/Vexmur".
  local.set("ZOLT_VEXMUR_DIR", "").set("LOCALAPPDATA", "");
  EXPECT_EQ(vexmur_dir(), std::nullopt);
  local.set("LOCALAPPDATA", "/home/u/AppData/Local");
  EXPECT_EQ(vexmur_dir(), "/home/u/AppData/Local/Vexmur");
  // The override wins over LOCALAPPDATA and is used as it stands, without a "Vexmur" part added.
  local.set("ZOLT_VEXMUR_DIR", "/elsewhere");
  EXPECT_EQ(vexmur_dir(), "/elsewhere");
}

TEST_F(VexmurImportTest, SettingsAreReadTrimmedAfterByteOrderMarks) {
  // The padded key is trimmed to "gsk_123"; a string of spaces trims to nothing and a number is no
  // string, so both read as absent.
  dir.write("vexmur/settings.json",
            "\xEF\xBB\xBF{\"groq_api_key\": \"  gsk_123 \", \"mic_device_name\": \"   \", \"other\": 5}");
  EXPECT_EQ(vexmur_setting("groq_api_key"), "gsk_123");
  EXPECT_EQ(vexmur_setting("mic_device_name"), std::nullopt);
  EXPECT_EQ(vexmur_setting("other"), std::nullopt);
  EXPECT_EQ(vexmur_setting("missing"), std::nullopt);
  // This is valid JSON, but an array has no members to look up, so the result is absent as well.
  dir.write("vexmur/settings.json", "[1]");
  EXPECT_EQ(vexmur_setting("groq_api_key"), std::nullopt);
}

TEST_F(VexmurImportTest, NoFolderImportsNothingAndWritesNothing) {
  test::ScopedEnv none;
  // An empty override counts as unset and the fixture removed LOCALAPPDATA, so there is no source
  // folder. That is a success with zero words, not an error.
  none.set("ZOLT_VEXMUR_DIR", "");
  auto result = import_vexmur(own(), store.setter());
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->key);
  EXPECT_EQ(result->words, 0);
  EXPECT_FALSE(std::filesystem::exists(own()));
  EXPECT_TRUE(store.values.empty());
}

TEST_F(VexmurImportTest, AddsOnlyNewWordsKeepsTheProgramsOwnAndStoresTheKey) {
  dir.write("vexmur/settings.json", "{\"groq_api_key\": \"gsk_abc\"}");
  dir.write("vexmur/dictionary.json", "{\"git hub\": \"GitHub\", \"kube\": \"Kubernetes\", \"zed\": \"Theirs\"}");
  // "zed" is in both files and keeps "Ours", while "bad" has a number for its value. Only "git
  // hub" and "kube" are new, hence the count of 2.
  dir.write("data/voice/dictionary.json", "{\"zed\": \"Ours\", \"bad\": 7}");

  auto first = import_vexmur(own(), store.setter());
  ASSERT_TRUE(first) << app_error_message(first.error());
  EXPECT_TRUE(first->key);
  EXPECT_EQ(first->words, 2);
  EXPECT_EQ(store.values.at(std::string(kSpeechKeyCredential)), "gsk_abc");
  // The unusable member is gone and the layout is the program's own.
  EXPECT_EQ(test::file_text(own()),
            "{\n  \"git hub\": \"GitHub\",\n  \"kube\": \"Kubernetes\",\n  \"zed\": \"Ours\"\n}\n");
  EXPECT_EQ(vexmur_import_json(*first).dump(), R"({"key":true,"words":2})");

  // A repeated import reports the key again, but both words are now in the program's file, so none
  // is counted.
  auto second = import_vexmur(own(), store.setter());
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->key);
  EXPECT_EQ(second->words, 0);
}

TEST_F(VexmurImportTest, NothingNewLeavesTheFileUntouched) {
  dir.write("vexmur/dictionary.json", "{\"zed\": \"Theirs\"}");
  // The irregular spacing and the numeric member would both change in a rewrite, so equal bytes
  // prove that nothing was written.
  const std::string original = "{\"zed\":\"Ours\",   \"x\": 1}";
  dir.write("data/voice/dictionary.json", original);
  auto result = import_vexmur(own(), store.setter());
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->key);
  EXPECT_EQ(result->words, 0);
  EXPECT_EQ(test::file_text(own()), original);
}

TEST_F(VexmurImportTest, AKeyOfSpacesIsNoKey) {
  dir.write("vexmur/settings.json", "{\"groq_api_key\": \"   \"}");
  auto result = import_vexmur(own(), store.setter());
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->key);
  EXPECT_TRUE(store.values.empty());
}

TEST_F(VexmurImportTest, AProgramDictionaryThatDoesNotParseIsNeverOverwritten) {
  dir.write("vexmur/dictionary.json", "{\"kube\": \"Kubernetes\"}");
  // The doubled comma makes the file unparsable. Merging into an empty dictionary instead would
  // lose "my words", so the import must fail and leave the bytes as they were.
  const std::string broken = "{\"my words\": \"Mine\",,}";
  dir.write("data/voice/dictionary.json", broken);
  auto result = import_vexmur(own(), store.setter());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), ErrorKind::Internal);
  EXPECT_TRUE(app_error_message(result.error()).starts_with("the dictionary was not written: "));
  EXPECT_EQ(test::file_text(own()), broken);
}

TEST_F(VexmurImportTest, AStoreFailureEndsTheImportBeforeTheWords) {
  dir.write("vexmur/settings.json", "{\"groq_api_key\": \"gsk_abc\"}");
  dir.write("vexmur/dictionary.json", "{\"kube\": \"Kubernetes\"}");
  // The store's error must come back with its own kind. The new word "kube" would have created the
  // program's file, so its absence shows that the words step was not reached.
  store.refusal = AppError::invalid_input("the value is too long");
  auto result = import_vexmur(own(), store.setter());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), ErrorKind::InvalidInput);
  EXPECT_FALSE(std::filesystem::exists(own()));
}

TEST_F(VexmurImportTest, WithoutAProgramFileTheWrittenFileHoldsOnlyVexmursWords) {
  dir.write("vexmur/dictionary.json", "{\"kube\": \"Kubernetes\"}");
  auto result = import_vexmur(own(), store.setter());
  ASSERT_TRUE(result);
  EXPECT_EQ(result->words, 1);
  EXPECT_EQ(test::file_text(own()), "{\n  \"kube\": \"Kubernetes\"\n}\n");
}

}  // namespace
}  // namespace zolt::dictation
