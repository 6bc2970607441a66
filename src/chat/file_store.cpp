/*
 * Keeps chat attachments on disk and describes them as records. Every stored file gets a fresh
 * private folder of its own, so two files of the same name never collide and the readable name can
 * stay. A path from outside is resolved, then either described where it lies or copied into the
 * store first; the description picks the kind from the name, then from the first bytes, and
 * extracts text where it can. Failed writes take their file and folder with them.
 */
#include "chat/file_store.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <functional>

#include "base/code_points.h"
#include "base/private_files.h"
#include "base/real_path.h"
#include "base/unicode.h"
#include "base/unique_fd.h"
#include "base/uuid.h"
#include "chat/file_kinds.h"
#include "chat/file_text.h"
#include "chat/office_text.h"
#include "core/chat_files.h"
#include "workspace/path_confinement.h"

namespace zolt::chat {

namespace {

constexpr std::size_t kMaxNameChars = 150;
// Counted in bytes, while the limit above counts characters.
constexpr std::size_t kMaxKeptExtensionBytes = 20;
// A fresh name drawn this many times and always taken means something else is wrong.
constexpr int kFolderAttempts = 16;

// Windows device names are reserved with any ending, so only the part before the first dot is
// compared, in upper case: "con.txt" and "Com1.tar.gz" match, "console.txt" does not.
bool is_reserved_device_name(std::string_view name) {
  std::string stem(name.substr(0, name.find('.')));
  for (char& c : stem) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '0' && stem[3] <= '9';
}

// The first `count` characters of valid UTF-8 text.
std::string first_chars(std::string_view text, std::size_t count) {
  std::string out;
  for (const auto& point : base::code_points(text)) {
    if (count-- == 0) break;
    out += point.bytes;
  }
  return out;
}

AppError io_error(int err) {
  return AppError::io(IoError::from_errno(err));
}

// A write may take only part of the bytes, so the rest is offered again until none is left. EINTR
// means nothing was written and the same bytes are retried.
Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return std::unexpected(io_error(errno));
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return {};
}

// A new private file; never opens one that exists or a link.
Result<base::UniqueFd> create_private_file(const std::string& path) {
  // O_EXCL makes the creation fail if the name is taken, even by a dangling link, so existing
  // content is never overwritten. Mode 0600 keeps the file to its owner.
  base::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return std::unexpected(io_error(errno));
  return fd;
}

// Opened for reading without following a final link or blocking on a fifo.
base::UniqueFd open_for_reading(const std::string& path) {
  return base::UniqueFd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
}

// Reads at offset 0 without moving the descriptor's position, so a later sequential read still
// starts at the beginning. A failed read answers 0 bytes, which the caller sees like an empty
// file.
std::size_t read_head(int fd, char* buffer, std::size_t size) {
  ssize_t got = 0;
  do {
    got = ::pread(fd, buffer, size, 0);
  } while (got < 0 && errno == EINTR);
  return got < 0 ? 0 : static_cast<std::size_t>(got);
}

Result<void> copy_contents(int from, int to) {
  std::array<char, 1 << 16> chunk{};
  while (true) {
    const ssize_t got = ::read(from, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(io_error(errno));
    if (got == 0) return {};
    TRY(write_all(to, std::string_view(chunk.data(), static_cast<std::size_t>(got))));
  }
}

std::string last_component(std::string_view path) {
  const auto slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Creates the file and fills it; a close that fails (a full disk found late) fails it too.
Result<void> write_whole_file(const std::string& path, const std::function<Result<void>(int)>& fill) {
  base::UniqueFd fd = TRY(create_private_file(path));
  TRY(fill(fd.get()));
  // The descriptor is released first, because UniqueFd would otherwise close the same number
  // again. An interrupted close is not an error here, and it is not repeated: on Linux the number
  // is already free and could belong to another thread's file.
  if (::close(fd.release()) != 0 && errno != EINTR) return std::unexpected(io_error(errno));
  return {};
}

// A failed write (a full disk) leaves no partial file behind for anyone to take as whole: the file
// and its folder go, and the error says what was lost.
AppError not_stored(std::string_view name, const std::string& folder, const std::string& path, const AppError& error) {
  ::unlink(path.c_str());
  ::rmdir(folder.c_str());
  // The cause of the I/O error is kept and only its text is replaced; an error without such a
  // cause is wrapped by its message.
  IoError said = error.io_cause().value_or(IoError::other(app_error_message(error)));
  said.text = fmt::format("{} could not be stored and nothing of it was kept: {}", base::lossy_utf8(name), said.text);
  return AppError::io(std::move(said));
}

// The canonical path has its links resolved, but the store's path may still run through one. The
// second comparison resolves the store too; without it, a stored file could look foreign and be
// copied again.
bool lies_in_store(const std::string& canonical, const std::string& store) {
  if (workspace::path_is_within(canonical, store)) return true;
  const auto real_store = base::real_path(store);
  return real_store && workspace::path_is_within(canonical, *real_store);
}

}  // namespace

std::string chat_files_dir(const std::string& data_dir) {
  return core::chat_files_folder(data_dir);
}

std::string sanitize_chat_file_name(std::string_view name) {
  // Both separators cut, so "C:\docs\a.pdf" and "docs/a.pdf" both leave "a.pdf".
  const auto cut = name.find_last_of("/\\");
  if (cut != std::string_view::npos) name.remove_prefix(cut + 1);
  // Made valid first, because the character loop and the counts below work on code points.
  const std::string valid = base::lossy_utf8(name);
  std::string cleaned;
  cleaned.reserve(valid.size());
  for (const auto& point : base::code_points(valid)) {
    const char32_t c = point.value;
    const bool refused = base::is_control_character(c) || c == '<' || c == '>' || c == ':' || c == '"' || c == '|' ||
                         c == '?' || c == '*';
    if (refused) {
      cleaned.push_back('_');
    } else {
      cleaned += point.bytes;
    }
  }
  std::string trimmed(base::trim_unicode_white_space(cleaned));
  while (!trimmed.empty() && (trimmed.back() == '.' || trimmed.back() == ' ')) trimmed.pop_back();
  if (trimmed.empty()) return "file";
  // The prefix changes the part before the first dot, so "nul.txt" becomes "_nul.txt" and is no
  // longer a device name.
  if (is_reserved_device_name(trimmed)) return "_" + trimmed;
  if (base::code_point_count(trimmed) <= kMaxNameChars) return trimmed;
  const std::string extension = chat_file_extension(trimmed);
  // Leaves room for the dot and the extension within 150 characters: "pdf" keeps 146, then adds 4.
  // An extension over 20 bytes is not added back, and the name is cut to 129. The re-added
  // extension is in lower case.
  const std::size_t kept = 149 - std::min(extension.size(), kMaxKeptExtensionBytes);
  std::string shortened = first_chars(trimmed, kept);
  if (!extension.empty() && extension.size() <= kMaxKeptExtensionBytes) shortened += "." + extension;
  return shortened;
}

Result<std::string> new_chat_file_folder(const std::string& parent) {
  // The chats folder and the store hold the user's own files: private, also when made here first.
  const auto slash = parent.find_last_of('/');
  if (slash != std::string::npos && slash > 0) base::make_folder_private(parent.substr(0, slash));
  base::make_folder_private(parent);
  for (int attempt = 0; attempt < kFolderAttempts; ++attempt) {
    // The first 12 hex digits of a version 4 UUID are all random; the fixed version digit comes
    // right after them.
    std::string hex = base::uuid_v4();
    std::erase(hex, '-');
    std::string folder = parent + "/" + hex.substr(0, 12);
    // mkdir both tests and claims the name in one step, so two threads cannot get the same folder.
    // Only a taken name is worth another draw; other errors would come back each time.
    if (::mkdir(folder.c_str(), 0700) == 0) return folder;
    if (errno != EEXIST) return std::unexpected(io_error(errno));
  }
  return std::unexpected(io_error(EEXIST));
}

// Answers the path byte for byte, so it can be used to open or remove the file again.
// store_chat_file gives the same path as valid UTF-8 for records and JSON.
Result<std::string> write_new_chat_file(const std::string& parent, std::string_view name, std::string_view bytes) {
  const std::string folder = TRY(new_chat_file_folder(parent));
  std::string path = folder + "/" + sanitize_chat_file_name(name);
  auto written = write_whole_file(path, [&](int fd) { return write_all(fd, bytes); });
  if (!written) return std::unexpected(not_stored(name, folder, path, written.error()));
  return path;
}

Result<std::string> store_chat_file(const std::string& parent, std::string_view name, std::string_view bytes) {
  return base::lossy_utf8(TRY(write_new_chat_file(parent, name, bytes)));
}

// Fills the counts in every case, so a record can tell of text it does not carry. Blank text stops
// there; text up to the limit goes into the record; longer text becomes a file of its own when a
// folder is given, such as "report.docx.txt", and otherwise leaves only the counts.
Result<void> set_chat_file_text(ChatFile& record, const std::string& text, const std::optional<std::string>& folder) {
  const std::size_t chars = base::code_point_count(text);
  record.text_chars = chars;
  record.text_lines = count_text_lines(text);
  if (base::trim_unicode_white_space(text).empty()) return {};
  if (chars <= kMaxRecordTextChars) {
    record.text = text;
    return {};
  }
  if (!folder) return {};
  // A text that cannot be kept is said so, never dropped in silence: the agent would get the file
  // without the text it was attached for.
  record.text_path = TRY(store_chat_file(*folder, record.name + ".txt", text));
  return {};
}

// The type and size come from the opened descriptor, not from a second look at the path.
// O_NONBLOCK in the open lets a fifo reach the regular-file check instead of hanging there.
Result<ChatFile> describe_chat_file(const std::string& path, std::string_view name, bool copied,
                                    const std::string& long_text_folder) {
  const base::UniqueFd fd = open_for_reading(path);
  if (!fd) return std::unexpected(io_error(errno));
  struct stat info{};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(io_error(errno));
  if (!S_ISREG(info.st_mode))
    return std::unexpected(AppError::invalid_input(fmt::format("{} is not a file", base::lossy_utf8(path))));

  const std::string extension = chat_file_extension(name);
  std::array<char, 8> head{};
  const std::size_t head_size = read_head(fd.get(), head.data(), head.size());
  FileKind kind{"other", "application/octet-stream"};
  // A known extension wins over the content. The PDF signature is tried only for names outside the
  // kind table, so a "scan" or "scan.txt" that starts with it becomes a PDF.
  if (auto known = kind_of_extension(extension)) {
    kind = std::move(*known);
  } else if (std::string_view(head.data(), head_size).starts_with("%PDF-")) {
    kind = {"pdf", "application/pdf"};
  }

  ChatFile record;
  record.path = base::lossy_utf8(path);
  record.name = std::string(name);
  record.size = static_cast<std::uint64_t>(info.st_size);
  record.kind = kind.kind;
  record.media_type = kind.media_type;
  record.copied = copied;

  if (kind.kind == "word" || kind.kind == "excel" || kind.kind == "powerpoint") {
    // An office file that cannot be read is still attached, only without its text.
    auto office = office_document_text(path, kind.kind);
    if (office) {
      record.parts = office->parts;
      TRY(set_chat_file_text(record, office->text, long_text_folder));
    }
  } else if (kind.kind == "other") {
    const bool text_extension = is_text_extension(extension);
    const auto text = take_file_text(fd.get(), record.size, text_extension);
    // A text extension is enough for the kind, even when no text could be taken; for other names
    // the content has to prove it.
    if (text || text_extension) {
      record.kind = "text";
      record.media_type = "text/plain";
    }
    // No folder is passed: the file is itself the text, so a long one needs no second copy.
    if (text) TRY(set_chat_file_text(record, *text, std::nullopt));
  }
  return record;
}

// The keys are always present, and a missing optional value is written as null, so a reader need
// not test for absent keys.
Json chat_file_to_json(const ChatFile& record) {
  const auto optional_text = [](const std::optional<std::string>& value) { return value ? Json(*value) : Json(); };
  Json json = Json::object();
  json["path"] = record.path;
  json["name"] = record.name;
  json["size"] = record.size;
  json["kind"] = record.kind;
  json["mediaType"] = record.media_type;
  json["copied"] = record.copied;
  json["text"] = optional_text(record.text);
  json["textChars"] = record.text_chars;
  json["textLines"] = record.text_lines;
  json["textPath"] = optional_text(record.text_path);
  json["parts"] = optional_text(record.parts);
  return json;
}

Result<ChatFile> chat_file_from_path(const std::string& data_dir,
                                     const std::optional<std::vector<std::string>>& workspace_roots,
                                     std::string_view path) {
  const std::string store = chat_files_dir(data_dir);
  const std::string normalized = TRY(workspace::normalize_path(path));
  const std::string canonical = TRY(base::real_path(normalized));
  // Decided on the resolved path: a link inside the workspace that leads outside counts as
  // outside. Without workspace roots, nothing is inside.
  const bool in_workspace = workspace_roots && workspace::containing_root(*workspace_roots, canonical).has_value();

  struct stat info{};
  if (::stat(canonical.c_str(), &info) != 0) return std::unexpected(errno_error_for_path(errno, canonical));
  if (!S_ISREG(info.st_mode)) {
    return std::unexpected(AppError::invalid_input(fmt::format("{} is not a file", base::lossy_utf8(canonical))));
  }
  const std::string last = last_component(canonical);
  // A name that is not valid UTF-8 is replaced whole rather than filled with replacement
  // characters.
  const std::string name = base::is_valid_utf8(last) ? sanitize_chat_file_name(last) : "file";

  const auto size = static_cast<std::uint64_t>(info.st_size);
  // Files in the workspace or already in the store stay where they are, and so do files too large
  // to copy; the record then says copied = false. Everything else gets a copy, so later changes to
  // the original do not reach the chat.
  if (size > kMaxCopiedFileBytes || in_workspace || lies_in_store(canonical, store)) {
    return describe_chat_file(canonical, name, false, store);
  }

  const std::string folder = TRY(new_chat_file_folder(store));
  const std::string target = folder + "/" + name;
  {
    const base::UniqueFd source = open_for_reading(canonical);
    if (!source) return std::unexpected(io_error(errno));
    struct stat opened{};
    if (::fstat(source.get(), &opened) != 0) return std::unexpected(io_error(errno));
    // The path was checked by name; what was opened must still be that regular file.
    if (!S_ISREG(opened.st_mode) || opened.st_ino != info.st_ino || opened.st_dev != info.st_dev) {
      return std::unexpected(AppError::invalid_input(fmt::format("{} is not a file", base::lossy_utf8(canonical))));
    }
    // Copies from the descriptor that was just compared, so a file swapped in under the path now
    // has no effect.
    auto copied = write_whole_file(target, [&](int fd) { return copy_contents(source.get(), fd); });
    if (!copied) return std::unexpected(not_stored(name, folder, target, copied.error()));
  }
  auto described = describe_chat_file(target, name, true, store);
  if (!described) remove_stored_chat_file(target);
  return described;
}

void remove_stored_chat_file(const std::string& path) {
  ::unlink(path.c_str());
  // rmdir removes only an empty folder, so a folder that holds anything else stays. Errors are
  // ignored, as this runs for cleaning up.
  const auto slash = path.find_last_of('/');
  if (slash != std::string::npos) ::rmdir(path.substr(0, slash).c_str());
}

}  // namespace zolt::chat
