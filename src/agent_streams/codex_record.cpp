/*
 * Keeps a conversation's lasting events as JSON lines in a file named after its thread id. Events
 * are filtered and stamped first, then held in the pending list until an id that can name a file
 * is known, and then appended together in their order of arrival. The functions take no lock, so
 * the caller has to keep two threads away from the same pending list.
 */
#include "agent_streams/codex_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/private_files.h"
#include "base/unique_fd.h"

namespace zolt::agent_streams {
namespace {

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

AppError record_error(int err, const std::string& path) {
  return errno_error_for_path(err, path);
}

Result<void> write_whole(int fd, std::string_view bytes, const std::string& path) {
  // write may take only part of the bytes; the loop then sends the rest, and it repeats a call
  // that a signal interrupted.
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(record_error(errno, path));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace

bool is_recorded_event(const SortedJson& event) {
  if (!event.is_object()) return false;
  auto type = event.find("type");
  if (type == event.end() || !type->is_string()) return false;
  if (*type == "user" || *type == "assistant" || *type == "result") return true;
  auto subtype = event.find("subtype");
  // Of the system events only the notes are kept, so init events and state changes stay out of the
  // file.
  return *type == "system" && subtype != event.end() && *subtype == "zolt_note";
}

bool is_record_name(std::string_view id) {
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    // The dashes separate groups of 8, 4, 4, 4 and 12 digits, hence 8, 13, 18 and 23. Since hex
    // digits are all that passes elsewhere, an accepted id holds no slash or dot and stays a plain
    // file name.
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? id[i] != '-' : !is_hex(id[i])) return false;
  }
  return true;
}

Result<void> append_record_lines(const std::string& folder, const std::string& conversation_id,
                                 const std::vector<SortedJson>& events) {
  base::make_folder_private(folder);
  base::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return std::unexpected(record_error(errno, folder));
  std::string name = conversation_id + ".jsonl";
  std::string path = folder + "/" + name;
  // Opened relative to the folder's descriptor, so the file lands in the folder just opened even
  // if its path changes meanwhile. O_NOFOLLOW refuses a symbolic link as the file, and O_NONBLOCK
  // keeps the open from hanging on a FIFO before the file type check below.
  base::UniqueFd file(
      ::openat(dir.get(), name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (!file) return std::unexpected(record_error(errno, path));
  struct stat info{};
  if (::fstat(file.get(), &info) != 0) return std::unexpected(record_error(errno, path));
  if (!S_ISREG(info.st_mode)) return std::unexpected(AppError::invalid_input(path + " is not a regular file"));
  // A record left readable by others by an older start is closed to them again.
  if (info.st_uid == ::geteuid() && (info.st_mode & 07777) != 0600) ::fchmod(file.get(), 0600);
  for (const auto& event : events) {
    // Line breaks inside strings are escaped by the dump, so one event stays one line; invalid
    // UTF-8 is replaced instead of throwing.
    std::string line = event.dump(-1, ' ', false, SortedJson::error_handler_t::replace) + "\n";
    TRY(write_whole(file.get(), line, path));
  }
  return {};
}

std::optional<std::string> record_conversation_event(PendingRecord& pending, const std::optional<std::string>& folder,
                                                     const std::optional<std::string>& conversation_id,
                                                     SortedJson event, std::int64_t now_ms) {
  if (!is_recorded_event(event) || !folder) return std::nullopt;
  // Stamped on arrival, so an event that has to wait keeps its own time and not that of the write.
  event["timestampMs"] = now_ms;
  pending.events.push_back(std::move(event));
  if (!conversation_id || !is_record_name(*conversation_id)) return std::nullopt;
  auto written = append_record_lines(*folder, *conversation_id, pending.events);
  pending.events.clear();
  if (!written) return app_error_message(written.error());
  return std::nullopt;
}

}  // namespace zolt::agent_streams
