/*
 * Reads another application's settings and dictionary from its folder and merges them into the
 * program's own stores. The import hands the key to the caller's setter first, then merges the
 * words in memory and writes the dictionary only when something was added. A missing folder or
 * setting means there is nothing to take over, while a failed store or write ends the import with
 * an error.
 */
#include "dictation/vexmur_import.h"

#include <cstdlib>

#include "base/code_points.h"
#include "dictation/dictionary.h"

namespace zolt::dictation {

namespace {

constexpr std::uint64_t kSettingsCap = 1024 * 1024;
constexpr std::string_view kImportByteOrderMark = "\xEF\xBB\xBF";

std::optional<std::string> non_empty_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

}  // namespace

std::optional<std::string> vexmur_dir() {
  if (auto dir = non_empty_env("ZOLT_VEXMUR_DIR")) return dir;
  // An empty LOCALAPPDATA would make "Vexmur" a folder relative to wherever the program runs.
  if (auto local = non_empty_env("LOCALAPPDATA")) return *local + "/Vexmur";
  return std::nullopt;
}

std::optional<std::string> vexmur_setting(std::string_view name) {
  const auto dir = vexmur_dir();
  if (!dir) return std::nullopt;
  auto bytes = read_small_file(*dir + "/settings.json", kSettingsCap);
  if (!bytes) return std::nullopt;
  // The view points into `bytes`, which has to outlive it; stripping the mark moves only the view.
  std::string_view text = *bytes;
  while (text.starts_with(kImportByteOrderMark)) text.remove_prefix(kImportByteOrderMark.size());
  // With exceptions turned off, malformed text yields a discarded value, which the next check
  // turns into nothing.
  const nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  const auto member = value.find(std::string(name));
  if (member == value.end() || !member->is_string()) return std::nullopt;
  const std::string_view trimmed = base::trim_unicode_white_space(member->get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

Json vexmur_import_json(const VexmurImport& result) {
  Json answer = Json::object();
  answer["key"] = result.key;
  answer["words"] = result.words;
  return answer;
}

Result<VexmurImport> import_vexmur(const std::string& own_dictionary, const SecretSetter& store_secret) {
  VexmurImport result;
  // The key is stored before the dictionary is touched, so it stays stored even when the words
  // then fail to import.
  if (const auto key = vexmur_setting("groq_api_key")) {
    TRY(store_secret(kSpeechKeyCredential, *key));
    result.key = true;
  }
  const auto dir = vexmur_dir();
  const Vocabulary theirs = dir ? dictionary_read(*dir + "/dictionary.json") : Vocabulary{};
  DictionaryRead ours = dictionary_read_file(own_dictionary);
  const std::size_t before = ours.words.size();
  // try_emplace leaves an existing entry alone, so the growth in size counts just the new words:
  // 10 own and 4 of theirs with 1 in common give 13 - 10 = 3.
  for (const auto& [heard, written] : theirs) ours.words.try_emplace(heard, written);
  const std::size_t added = ours.words.size() - before;
  if (added > 0) {
    // Tested only when there is something to write, so an unusable file does not fail an import
    // that adds nothing.
    if (ours.file == DictionaryFile::Unusable) {
      return std::unexpected(AppError::internal(
          "the dictionary was not written: " + own_dictionary +
          " is not a JSON object of words; mend it or move it away, then import again"));
    }
    if (auto written = dictionary_write(own_dictionary, ours.words); !written) {
      return std::unexpected(dictionary_not_written(written.error()));
    }
  }
  result.words = static_cast<long long>(added);
  return result;
}

}  // namespace zolt::dictation
