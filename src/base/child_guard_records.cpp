/*
 * Stores process-group records purely as file names in a folder, so the files are created, listed
 * and unlinked but their contents are never used. open_record_folder supplies the descriptor that
 * writing, removing and reading work relative to; a negative one turns them into no-ops. Writing
 * and removing report no failure to the caller.
 */
#include "base/child_guard_records.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <charconv>
#include <string_view>

#include <fmt/format.h>

namespace zolt::base {

namespace {

// from_chars stops quietly at the first character that doesn't fit, so the end check is what
// refuses "12x"; an overflowing number comes back as an error.
template <typename Number>
bool parse_number(std::string_view text, Number& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace

std::string group_record_name(const GroupRecord& record) {
  return fmt::format("{}-{}-{}", record.group, record.start_time, record.session ? "s" : "g");
}

// For "4321-98765-s" the dashes are at 4 and 10, giving group 4321, start time 98765 and a
// session.
std::optional<GroupRecord> parse_group_record_name(const std::string& name) {
  const std::size_t first = name.find('-');
  const std::size_t second = first == std::string::npos ? first : name.find('-', first + 1);
  if (second == std::string::npos) return std::nullopt;
  GroupRecord record;
  const std::string_view text(name);
  const std::string_view kind = text.substr(second + 1);
  if (!parse_number(text.substr(0, first), record.group) ||
      !parse_number(text.substr(first + 1, second - first - 1), record.start_time) || (kind != "s" && kind != "g")) {
    return std::nullopt;
  }
  // Groups are signalled by negated number, and kill gives 0 and -1 far wider meanings than one
  // group.
  if (record.group <= 1) return std::nullopt;
  record.session = kind == "s";
  return record;
}

UniqueFd open_record_folder(const std::string& folder) {
  if (folder.empty()) return {};
  ::mkdir(folder.c_str(), 0700);
  // This open decides the outcome, so a mkdir that fails because the folder exists does no harm.
  return UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

void write_group_record(int folder_fd, const GroupRecord& record) {
  if (folder_fd < 0) return;
  // Without O_EXCL, writing a record twice succeeds; O_NONBLOCK keeps a FIFO of that name from
  // blocking the caller.
  const int fd = ::openat(folder_fd, group_record_name(record).c_str(),
                          O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
}

void remove_group_record(int folder_fd, const GroupRecord& record) {
  if (folder_fd < 0) return;
  ::unlinkat(folder_fd, group_record_name(record).c_str(), 0);
}

std::vector<GroupRecord> read_group_records(int folder_fd) {
  std::vector<GroupRecord> records;
  if (folder_fd < 0) return records;
  const int copy = ::dup(folder_fd);  // closedir closes the descriptor it was given
  if (copy < 0) return records;
  ::fcntl(copy, F_SETFD, FD_CLOEXEC);
  DIR* dir = ::fdopendir(copy);
  if (!dir) {
    ::close(copy);
    return records;
  }
  ::rewinddir(dir);
  // The duplicate shares its read position with folder_fd, so without the rewind a repeated call
  // could miss entries.
  while (const dirent* entry = ::readdir(dir)) {
    if (auto record = parse_group_record_name(entry->d_name)) records.push_back(*record);
  }
  ::closedir(dir);
  return records;
}

}  // namespace zolt::base
