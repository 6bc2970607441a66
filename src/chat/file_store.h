// The chat file store: attachments kept one per fresh private folder under "<data>/chats/files",
// safe file names, and the ChatFile record that describes a file to the chat view.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace zolt::chat {

// Records carry at most this many characters of text; longer office text goes to a file.
inline constexpr std::size_t kMaxRecordTextChars = 100'000;
// Files above this size are described where they lie rather than copied.
inline constexpr std::uint64_t kMaxCopiedFileBytes = 1024ULL * 1024 * 1024;

struct ChatFile {
  std::string path;
  std::string name;
  std::uint64_t size = 0;
  std::string kind;
  std::string media_type;
  bool copied = false;
  std::optional<std::string> text;
  std::uint64_t text_chars = 0;
  std::uint64_t text_lines = 0;
  std::optional<std::string> text_path;
  std::optional<std::string> parts;
};

// "<data>/chats/files", joined (not made canonical).
std::string chat_files_dir(const std::string& data_dir);

// A name safe to create in a folder: its last path part, controls and <>:"|?* as "_", trimmed,
// reserved device names prefixed with "_", at most 150 characters keeping the extension; never empty.
std::string sanitize_chat_file_name(std::string_view name);

// A new folder (0700) inside `parent`, made exclusively: a name that exists already is never
// reused, so no attachment can land beside or over another. Missing parents are made 0700.
Result<std::string> new_chat_file_folder(const std::string& parent);

// Writes `bytes` as a new 0600 file named after `name` (made safe) in a fresh folder of `parent`;
// answers its path as it is on disk.
Result<std::string> write_new_chat_file(const std::string& parent, std::string_view name, std::string_view bytes);

// Writes `bytes` as a new 0600 file named after `name` (made safe) in a fresh folder of `parent`;
// answers its path as text.
Result<std::string> store_chat_file(const std::string& parent, std::string_view name, std::string_view bytes);

// The record of the file at `path`, known as `name`; its text taken when it has some. A long office
// text is stored in `long_text_folder`.
Result<ChatFile> describe_chat_file(const std::string& path, std::string_view name, bool copied,
                                    const std::string& long_text_folder);

// Fills the text fields: counts always, the text itself when short enough, else a stored ".txt" file
// when a folder is given.
Result<void> set_chat_file_text(ChatFile& record, const std::string& text, const std::optional<std::string>& folder);

// Removes a file this store wrote and its folder, once the file turned out to be of no use.
void remove_stored_chat_file(const std::string& path);

Json chat_file_to_json(const ChatFile& record);

// Describes the file at the user's `path`: in place when it lies in the workspace or in the store,
// or is over 1 GiB; else as a private copy in a fresh folder of the store.
Result<ChatFile> chat_file_from_path(const std::string& data_dir,
                                     const std::optional<std::vector<std::string>>& workspace_roots,
                                     std::string_view path);

}  // namespace zolt::chat
