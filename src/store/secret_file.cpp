/*
 * Keeps string values by key in one JSON file whose location depends on the prefix. A change takes
 * the process mutex, then the lock file, loads the whole map, edits it and writes it back through
 * a temporary file and a rename. The load must come after the lock, or a change made by another
 * process in between would be lost. Reads take the mutex alone.
 */
#include "store/secret_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "base/atomic_file.h"
#include "base/json.h"
#include "base/json_convert.h"
#include "base/unique_fd.h"

namespace zolt::store {

namespace {

constexpr const char* kDefaultPrefix = "ZOLTMIRVA";

// Shared by all SecretFile objects in the process. Temporary names differ only by pid, so two
// threads saving at once would collide on the same one.
std::mutex g_store_lock;

AppError io_failure(int err, std::string_view path) {
  IoError cause = IoError::from_errno(err);
  cause.text = fmt::format("{}: {}", path, cause.text);
  return AppError::io(std::move(cause));
}

// "/a/b" gives "/a", "/a" gives "/", and a bare "a" gives an empty string, which callers treat as
// having no folder.
std::string parent_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Creates the folder and its missing ancestors, each new one with exactly 0700.
Result<void> make_folders(const std::string& folder) {
  struct stat info{};
  if (::stat(folder.c_str(), &info) == 0) return {};
  const std::string parent = parent_of(folder);
  // The recursion ends at the first ancestor that exists; "/" is its own parent, hence the second
  // test.
  if (!parent.empty() && parent != folder) TRY(make_folders(parent));
  if (::mkdir(folder.c_str(), 0700) != 0) {
    // Another process created the folder after the stat above; its mode is left alone.
    if (errno == EEXIST) return {};
    return std::unexpected(io_failure(errno, folder));
  }
  // The umask can remove bits from the mode given to mkdir, so it is set again exactly.
  if (::chmod(folder.c_str(), 0700) != 0) return std::unexpected(io_failure(errno, folder));
  return {};
}

// This user's folder in the shared temporary folder: made 0700 by us, or refused when someone else
// made it, it is a link, or others may enter it.
Result<std::string> private_temp_folder() {
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string base = tmpdir && *tmpdir ? tmpdir : "/tmp";
  const std::string folder = fmt::format("{}/zolt-credentials-{}", base, ::geteuid());
  // An existing folder is accepted only for now; the checks below decide whether it may be used.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(io_failure(errno, folder));
  struct stat info{};
  if (::lstat(folder.c_str(), &info) != 0) return std::unexpected(io_failure(errno, folder));
  // lstat does not follow links, so a link fails the folder test. Mode 0750 & 077 leaves 050 and
  // is refused; 0700 leaves 0.
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
    return std::unexpected(AppError::io(IoError::other(fmt::format(
        "{}: not a private folder of this user (it must be a folder owned by this user with mode 0700)", folder))));
  }
  return folder;
}

std::string clean_prefix(std::string_view prefix) {
  std::string cleaned;
  // Per character, not per byte: a multi-byte character becomes a single "_".
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const auto c = static_cast<unsigned char>(prefix[i]);
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (keep) {
      cleaned += static_cast<char>(c);
    } else if ((c & 0xC0) != 0x80) {
      // Only the first byte of a character gets here, since later UTF-8 bytes look like 10xxxxxx.
      // For "é" (C3 A9), C3 adds "_" and A9 adds nothing. A "/" also becomes "_", so the prefix
      // cannot add a path level.
      cleaned += '_';
    }
  }
  return cleaned;
}

// "credentials.json" -> "credentials.<pid>.tmp", beside the target.
std::string temp_path_for(const std::string& path) {
  const std::string folder = parent_of(path);
  std::string name = folder.empty() ? path : path.substr(folder.size() + (folder == "/" ? 0 : 1));
  const auto dot = name.rfind('.');
  // A leading dot does not start an extension, so ".credentials" keeps its whole name.
  if (dot != std::string::npos && dot != 0) name.resize(dot);
  name = fmt::format("{}.{}.tmp", name, ::getpid());
  return folder.empty() ? name : (folder == "/" ? "/" + name : folder + "/" + name);
}

Result<void> write_all(int fd, std::string_view content, const std::string& path) {
  if (const int err = base::write_all(fd, content); err != 0) return std::unexpected(io_failure(err, path));
  return {};
}

Result<base::UniqueFd> open_exclusive_temp(const std::string& temp) {
  // The first attempt may find a leftover and delete it; the second must succeed or its error is
  // returned.
  for (int attempt = 0; attempt < 2; ++attempt) {
    base::UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd) return fd;
    // A temporary file left by a process that died with our pid: nobody else writes it while we hold
    // the locks, so it can go.
    if (errno != EEXIST || attempt == 1) return std::unexpected(io_failure(errno, temp));
    ::unlink(temp.c_str());
  }
  return std::unexpected(io_failure(EEXIST, temp));
}

// Holds an exclusive flock on "<file>.lock" for the life of the object.
class FileLock {
 public:
  static Result<FileLock> take(const std::string& path) {
    // The lock has its own file because a save replaces the data file by rename, and a lock on
    // that would stay with the replaced file.
    const std::string lock_path = path + ".lock";
    base::UniqueFd fd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return std::unexpected(io_failure(errno, lock_path));
    // Blocks until the other holder lets go; a signal only restarts the wait.
    while (::flock(fd.get(), LOCK_EX) != 0) {
      if (errno != EINTR) return std::unexpected(io_failure(errno, lock_path));
    }
    return FileLock(std::move(fd));
  }

 private:
  explicit FileLock(base::UniqueFd fd) : m_fd(std::move(fd)) {}
  base::UniqueFd m_fd;  // closing it releases the lock
};

bool file_exists(const std::string& path) {
  struct stat info{};
  return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

Result<std::string> credentials_file_path(const std::string& prefix) {
  if (prefix != kDefaultPrefix) {
    const std::string folder = TRY(private_temp_folder());
    return fmt::format("{}/zolt-credentials-{}.json", folder, clean_prefix(prefix));
  }
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // A relative or empty XDG_CONFIG_HOME is ignored and HOME is used instead.
  if (config && *config == '/') return fmt::format("{}/ZOLTMIRVA/credentials.json", config);
  const char* home = std::getenv("HOME");
  if (!home) return std::unexpected(AppError::internal("no home folder to keep the value in"));
  return fmt::format("{}/.config/ZOLTMIRVA/credentials.json", home);
}

Result<std::map<std::string, std::string>> credentials_load(const std::string& path) {
  base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    // A missing file is an empty store, so the first set needs no special case.
    if (errno == ENOENT) return std::map<std::string, std::string>{};
    return std::unexpected(io_failure(errno, path));
  }
  std::string text;
  char buffer[4096];
  while (true) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_failure(errno, path));
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  const auto damaged = [&](std::string_view why) {
    return std::unexpected(AppError::internal(fmt::format("{} is damaged: {}", path, why)));
  };
  Json parsed;
  try {
    parsed = Json::parse(text);
  } catch (const Json::parse_error& error) {
    return damaged(error.what());
  }
  if (!parsed.is_object()) return damaged(base::invalid_type(parsed, "a map"));
  std::map<std::string, std::string> values;
  for (const auto& [key, value] : parsed.items()) {
    // One value of the wrong type fails the whole load. Skipping it would make the next save drop
    // that entry from the file.
    if (!value.is_string()) return damaged(base::invalid_type(value, "a string"));
    values[key] = value.get<std::string>();
  }
  return values;
}

std::string credentials_text(const std::map<std::string, std::string>& values) {
  if (values.empty()) return "{}";
  std::string text = "{";
  bool first = true;
  for (const auto& [key, value] : values) {
    text += first ? "\n  " : ",\n  ";
    // By default dump throws on invalid UTF-8; this handler writes U+FFFD in its place.
    text += Json(key).dump(-1, ' ', false, Json::error_handler_t::replace);
    text += ": ";
    text += Json(value).dump(-1, ' ', false, Json::error_handler_t::replace);
    first = false;
  }
  text += "\n}";
  return text;
}

// The caller must hold the mutex and the file lock, because a leftover temporary file is deleted
// on the assumption that nobody else is writing it.
Result<void> credentials_save(const std::string& path, const std::map<std::string, std::string>& values) {
  const std::string folder = parent_of(path);
  if (folder.empty()) return std::unexpected(AppError::internal("no folder for the values"));
  TRY(make_folders(folder));
  const std::string temp = temp_path_for(path);
  auto fd = TRY(open_exclusive_temp(temp));
  const auto fail = [&](AppError error) -> Result<void> {
    ::unlink(temp.c_str());
    return std::unexpected(std::move(error));
  };
  while (::fchmod(fd.get(), 0600) != 0) {
    if (errno != EINTR) return fail(io_failure(errno, temp));
  }
  if (auto written = write_all(fd.get(), credentials_text(values), temp); !written) return fail(written.error());
  // The data must reach the disk before the rename, or a crash could leave the final name on a
  // file with missing content.
  if (::fsync(fd.get()) != 0) return fail(io_failure(errno, temp));
  // release() gives up ownership so the descriptor is not closed twice, and closing by hand lets a
  // late write error be reported.
  if (::close(fd.release()) != 0) return fail(io_failure(errno, temp));
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail(io_failure(errno, path));
  return {};
}

Result<void> SecretFile::set(const std::string& key, std::string_view value) {
  std::lock_guard lock(g_store_lock);
  const std::string path = TRY(credentials_file_path(m_prefix));
  const std::string folder = parent_of(path);
  if (folder.empty()) return std::unexpected(AppError::internal("no folder for the values"));
  // The folder must exist before the lock file can be created in it.
  TRY(make_folders(folder));
  auto file_lock = TRY(FileLock::take(path));
  auto values = TRY(credentials_load(path));
  values[key] = std::string(value);
  return credentials_save(path, values);
}

Result<std::optional<std::string>> SecretFile::get(const std::string& key) {
  std::lock_guard lock(g_store_lock);
  const std::string path = TRY(credentials_file_path(m_prefix));
  // Writers replace the file by a rename, so a reader sees a whole old or new file without the flock.
  auto values = TRY(credentials_load(path));
  const auto found = values.find(key);
  // An absent key is a success with no value, distinct from a failed read.
  if (found == values.end()) return std::optional<std::string>();
  return std::optional<std::string>(found->second);
}

Result<void> SecretFile::remove(const std::string& key) {
  std::lock_guard lock(g_store_lock);
  const std::string path = TRY(credentials_file_path(m_prefix));
  // Nothing stored means nothing to remove, and nothing is created.
  if (!file_exists(path)) return {};
  auto file_lock = TRY(FileLock::take(path));
  auto values = TRY(credentials_load(path));
  // An absent key leaves the file unwritten. Removing the last key leaves a file that holds "{}".
  if (values.erase(key) == 0) return {};
  return credentials_save(path, values);
}

}  // namespace zolt::store
