/*
 * Turns the dictionary file into a Vocabulary and back. Reading goes from dictionary_read_file()
 * through the size-capped read_small_file() to dictionary_parse(), and reports a DictionaryFile
 * state beside the words, so that an unusable file can be told from an empty one. Writing goes
 * through dictionary_serialize() and an atomic replacement. ensure_dictionary_file() joins the two
 * sides by creating the file with the built-in rows when nothing exists at its path.
 */
#include "dictation/dictionary.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "base/atomic_file.h"
#include "base/code_points.h"
#include "base/json.h"
#include "base/unique_fd.h"
#include "base/untrusted_file.h"
#include "base/unicode.h"

namespace zolt::dictation {

namespace {

// A user's dictionary may hold many words, but it is read whole for every take: past this it is refused.
constexpr std::uint64_t kDictionaryCap = 16 * 1024 * 1024;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    // Where plain char is signed, the bytes of "é" are negative and would pass the `< 0x20` test
    // as control characters; the unsigned copy prevents that.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (byte < 0x20) {
          out += fmt::format("\\u{:04x}", byte);
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

}  // namespace

Result<std::string> read_small_file(const std::string& path, std::uint64_t cap) {
  const std::filesystem::path file(path);
  // A bare file name has an empty parent path, which open() would reject, so the current directory
  // stands in for it.
  const std::string folder = file.has_parent_path() ? file.parent_path().string() : ".";
  // The folder is opened first and the file is then looked up by name relative to that descriptor,
  // which is what lets links be confined to the folder.
  const base::UniqueFd dir(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return std::unexpected(errno_error_for_path(errno, folder));
  return base::read_untrusted_file(dir.get(), file.filename().string(), cap, base::UntrustedLinks::BeneathDir);
}

Vocabulary builtin_vocabulary() {
  return {
      {"vex moor", "Vexmur"},       {"vex mur", "Vexmur"},        {"vexmur", "Vexmur"},
      {"wispr flow", "Wispr Flow"}, {"zalt mirva", "ZOLTMIRVA"},  {"zaltmirva", "ZOLTMIRVA"},
      {"zl mirva", "ZOLTMIRVA"},    {"zolt mirva", "ZOLTMIRVA"},
  };
}

DictionaryRead dictionary_parse(std::string_view bytes) {
  while (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
  // nlohmann::json keeps object members in a std::map: byte order of the names, and a repeated name's
  // later occurrence replaces the earlier one.
  const nlohmann::json value = nlohmann::json::parse(bytes, nullptr, false);
  // Parsing runs with exceptions off, so a syntax error arrives as a discarded value. Empty input
  // and "[]" are both Unusable, whereas "{}" is Read with no words.
  if (value.is_discarded() || !value.is_object()) return {DictionaryFile::Unusable, {}};
  DictionaryRead read{DictionaryFile::Read, {}};
  for (const auto& [name, written] : value.items()) {
    if (!written.is_string()) continue;
    const std::string_view heard = base::trim_unicode_white_space(name);
    const std::string_view text = base::trim_unicode_white_space(written.get_ref<const std::string&>());
    if (heard.empty() || text.empty()) continue;
    // Visited in byte order of the untrimmed names, so of two that trim alike the later one wins.
    read.words[std::string(heard)] = std::string(text);
  }
  return read;
}

DictionaryRead dictionary_read_file(const std::string& path) {
  struct stat info{};
  // Just ENOENT means Missing. Another stat failure goes on to the read and ends as Unusable if
  // that fails too, which keeps callers from treating an unreachable file as absent.
  if (::stat(path.c_str(), &info) != 0 && errno == ENOENT) return {DictionaryFile::Missing, {}};
  auto bytes = read_small_file(path, kDictionaryCap);
  if (!bytes) return {DictionaryFile::Unusable, {}};
  return dictionary_parse(*bytes);
}

// Drops the file state. Code that means to write the words back needs dictionary_read_file() to
// notice an Unusable file.
Vocabulary dictionary_read(const std::string& path) { return dictionary_read_file(path).words; }

std::string dictionary_serialize(const Vocabulary& words) {
  if (words.empty()) return "{}\n";
  std::string out = "{\n";
  bool first = true;
  for (const auto& [heard, written] : words) {
    // The separator is written before each row except the first, because JSON allows no comma
    // after the last one.
    if (!first) out += ",\n";
    first = false;
    out += "  ";
    append_json_string(out, heard);
    out += ": ";
    append_json_string(out, written);
  }
  out += "\n}\n";
  return out;
}

// The file ends up holding exactly `words`, so a caller changing one row has to pass the complete
// list.
Result<void> dictionary_write(const std::string& path, const Vocabulary& words) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) {
    std::error_code error;
    std::filesystem::create_directories(parent, error);
    if (error) return std::unexpected(errno_error_for_path(error.value(), parent.string()));
  }
  return base::write_file_atomically(path, dictionary_serialize(words));
}

std::string dictionary_path(const std::string& data_dir) { return data_dir + "/voice/dictionary.json"; }

Result<std::string> ensure_dictionary_file(const std::string& path) {
  struct stat info{};
  // lstat looks at the link itself, so even a link whose target is gone counts as existing and is
  // not replaced.
  if (::lstat(path.c_str(), &info) != 0) {
    if (auto written = dictionary_write(path, builtin_vocabulary()); !written) {
      return std::unexpected(dictionary_not_written(written.error()));
    }
  }
  // For a path that is not valid UTF-8 the answer differs from the name on disk, so it suits
  // display more than reopening the file.
  return base::lossy_utf8(path);
}

AppError dictionary_not_written(const AppError& cause) {
  // The bare I/O text is preferred when there is one; otherwise the cause's full message follows
  // the prefix.
  const std::string text = cause.io_cause() ? cause.io_cause()->text : app_error_message(cause);
  return AppError::internal("the dictionary was not written: " + text);
}

}  // namespace zolt::dictation
