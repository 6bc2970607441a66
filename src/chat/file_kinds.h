// What kind of file an attachment is, decided by its name: kinds, media types and text extensions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zolt::chat {

struct FileKind {
  std::string kind;
  std::string media_type;
};

// The lower-case extension of the name's last component; empty when there is none (".bashrc",
// "notes.", "Makefile") or it is not valid UTF-8.
std::string chat_file_extension(std::string_view name);

// The kind and complete media type of an extension, or nothing when it is in no row of the table.
std::optional<FileKind> kind_of_extension(std::string_view extension);

// Whether files with this (lower-case) extension hold text.
bool is_text_extension(std::string_view extension);

}  // namespace zolt::chat
