// The dictation dictionary: heard forms (what the speech service writes) mapped to written forms (what
// the user wants to see), from a built-in list and the user's voice/dictionary.json.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "base/result.h"

namespace zolt::dictation {

// Heard form to written form, ordered by heard form in byte order; heard forms are unique.
using Vocabulary = std::map<std::string, std::string>;

// The rows every take starts from, whatever the user's file says.
Vocabulary builtin_vocabulary();

// What reading a dictionary file found. A file that exists but cannot be read or does not hold a JSON
// object is Unusable: it reads as empty, and nothing may write over it (the user's words would be lost).
enum class DictionaryFile { Missing, Read, Unusable };

struct DictionaryRead {
  DictionaryFile file = DictionaryFile::Missing;
  Vocabulary words;
};

// Reads a dictionary tolerantly: leading byte-order marks are skipped, members whose value is not a
// string or that are blank after trimming are left out, a broken file reads as empty.
DictionaryRead dictionary_read_file(const std::string& path);
Vocabulary dictionary_read(const std::string& path);
// The same rules applied to a file's bytes.
DictionaryRead dictionary_parse(std::string_view bytes);

// The exact written form: pretty-printed with two-space indentation, members in byte order, a final
// line feed, JSON escapes only where needed.
std::string dictionary_serialize(const Vocabulary& words);

// Creates the parent folders and replaces the file atomically.
Result<void> dictionary_write(const std::string& path, const Vocabulary& words);

// The dictionary path of a data directory: <data>/voice/dictionary.json.
std::string dictionary_path(const std::string& data_dir);

// Makes sure the file exists (written with the built-in rows when it does not) and answers its path.
// An existing file is never read or changed.
Result<std::string> ensure_dictionary_file(const std::string& path);

// Reads a file that people edit (no device, no pipe, at most `cap` bytes); links are followed only
// while they stay within the file's folder.
Result<std::string> read_small_file(const std::string& path, std::uint64_t cap);

// "the dictionary was not written: " and the reason.
AppError dictionary_not_written(const AppError& cause);

}  // namespace zolt::dictation
