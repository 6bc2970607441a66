/*
 * Unpacks the extension/ part of a zip archive into a new staging folder, checks that its
 * package.json carries the wanted id, and writes an install marker last. staged_components turns
 * each entry name into path parts or rejects it, make_folders walks those parts by descriptor, and
 * copy_entry writes the bytes. The archive is gone through twice: the first pass adds up declared
 * sizes, the second writes files and counts real bytes against the same limit. An error after the
 * staging folder was made leaves it in place, with whatever was written so far.
 */
#include "extensions/vsix_unpack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

#include "base/app_error.h"
#include "base/atomic_file.h"
#include "base/json_member.h"
#include "base/root_dir.h"
#include "base/time.h"
#include "base/unique_fd.h"
#include "base/untrusted_file.h"
#include "extensions/extension_id.h"
#include "extensions/installed_layout.h"
#include "extensions/installed_list.h"

namespace zolt::extensions {

namespace {

using ZipArchive = std::unique_ptr<zip_t, decltype(&::zip_discard)>;
using ZipFile = std::unique_ptr<zip_file_t, decltype(&::zip_fclose)>;

AppError no_package_json() {
  return AppError::invalid_input("the VSIX package has no extension/package.json");
}

// The components under "extension/" of an entry name that stays inside the archive's top, or nothing
// when the entry is to be skipped: absolute, climbing above the top, outside extension/, or climbing
// anywhere below it.
std::optional<std::vector<std::string>> staged_components(std::string_view name) {
  // An absolute name is refused outright; otherwise its leading slash would vanish below as an
  // empty part.
  if (name.starts_with("/")) return std::nullopt;
  std::vector<std::string> parts;
  int depth = 0;
  std::size_t start = 0;
  // `start` may equal the size, which gives the empty part after a trailing slash; one past it
  // ends the loop.
  while (start <= name.size()) {
    std::size_t slash = name.find('/', start);
    if (slash == std::string_view::npos) slash = name.size();
    const std::string_view part = name.substr(start, slash - start);
    start = slash + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // `depth` is the distance below the archive's top: "a/../../b" goes 1, 0, -1 and is refused
      // at the second "..".
      if (--depth < 0) return std::nullopt;
    } else {
      ++depth;
    }
    parts.emplace_back(part);
  }
  // The ".." parts are kept, not resolved, so "x/../extension/a" starts with "x" and is skipped
  // although it would end up under extension.
  if (parts.empty() || parts.front() != "extension") return std::nullopt;
  parts.erase(parts.begin());
  // "extension/" alone stands for the staging folder itself, which already exists.
  if (parts.empty()) return std::nullopt;
  // Even a harmless "extension/a/../b" is skipped: the parts go one by one to mkdirat and openat,
  // where ".." would step upwards.
  for (const auto& part : parts) {
    if (part == "..") return std::nullopt;
  }
  return parts;
}

// Opens (making it when missing) each folder of `parts` beneath the staging folder, never through a
// link; answers the innermost one.
Result<base::UniqueFd> make_folders(int staging_fd, const std::vector<std::string>& parts, std::size_t count) {
  // A duplicate, so that the loop can close each folder it leaves without closing the caller's
  // descriptor. With a count of 0 it is the answer: the staging folder.
  base::UniqueFd current(::fcntl(staging_fd, F_DUPFD_CLOEXEC, 0));
  if (!current) return std::unexpected(AppError::io(IoError::from_errno(errno)));
  for (std::size_t i = 0; i < count; ++i) {
    const char* name = parts[i].c_str();
    // Entries share folders, so one that exists is fine. If the name is taken by a file or a link
    // instead, the openat below fails, as it accepts only a real folder.
    if (::mkdirat(current.get(), name, 0777) != 0 && errno != EEXIST) {
      return std::unexpected(AppError::io(IoError::from_errno(errno)));
    }
    base::UniqueFd next(::openat(current.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) return std::unexpected(AppError::io(IoError::from_errno(errno)));
    current = std::move(next);
  }
  return current;
}

// Serves error messages only; files are opened through descriptors, not by this path.
std::string joined(const std::string& staging, const std::vector<std::string>& parts) {
  std::string out = staging;
  for (const auto& part : parts) out += "/" + part;
  return out;
}

// Copies the entry's bytes into the open file, at most `budget` bytes; answers how many were copied.
Result<std::uint64_t> copy_entry(zip_file_t* entry, int fd, std::uint64_t budget) {
  std::uint64_t copied = 0;
  char buffer[65536];
  while (copied < budget) {
    // Never asks for more than the budget has left: with 70000, the reads are at most 65536 and
    // then 4464 bytes.
    const auto want = static_cast<zip_uint64_t>(std::min<std::uint64_t>(sizeof buffer, budget - copied));
    const zip_int64_t got = zip_fread(entry, buffer, want);
    if (got < 0) {
      return std::unexpected(AppError::io(IoError::other(zip_error_strerror(zip_file_get_error(entry)))));
    }
    if (got == 0) break;
    if (const int err = base::write_all(fd, std::string_view(buffer, static_cast<std::size_t>(got))); err != 0) {
      return std::unexpected(AppError::io(IoError::from_errno(err)));
    }
    copied += static_cast<std::uint64_t>(got);
  }
  return copied;
}

// The package's size past the limit, named by the entry that crossed it (not the downloaded file,
// which was of a fine size).
AppError entry_too_large(std::string_view entry, std::uint64_t size, const VsixLimits& limits) {
  return AppError::too_large("the VSIX package's entry " + std::string(entry) + ", once unpacked", size,
                             limits.unpacked_bytes);
}

std::string marker_text(const Json& package, const InstallMarkerFacts& facts) {
  SortedJson marker = SortedJson::object();
  marker["id"] = package_extension_id(package);
  // A negative time would turn into a huge number in the unsigned cast, so it is raised to 0
  // first.
  marker["installedMs"] = static_cast<std::uint64_t>(std::max<std::int64_t>(0, base::now_ms_clamped()));
  marker["sha256"] = facts.sha256;
  marker["source"] = facts.source;
  // Goes through text to turn a Json value of whatever type into a SortedJson one.
  marker["targetPlatform"] = SortedJson::parse(facts.target_platform.dump());
  return marker.dump(2);
}

}  // namespace

// A missing or non-string member counts as empty, so a package without a publisher gives ".name".
// That is no error here; the id comparison in vsix_unpack has to catch it.
std::string package_extension_id(const Json& package) {
  const auto text = [&](const char* key) {
    const Json* value = json_member(package, key);
    return value && value->is_string() ? value->get<std::string>() : std::string();
  };
  return text("publisher") + "." + text("name");
}

// Opens the archive before making the staging folder, so a file that is not a zip leaves no folder
// behind. The folder's parent must exist.
Result<Json> vsix_unpack(const std::string& package_path, const std::string& staging, std::string_view id,
                         const InstallMarkerFacts& facts, const VsixLimits& limits) {
  base::UniqueFd package_fd(::open(package_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!package_fd) return std::unexpected(errno_error_for_path(errno, package_path));
  zip_source_t* source = nullptr;
  {
    zip_error_t error;
    zip_error_init(&error);
    // Ownership moves in steps: fdopen takes the descriptor only on success, so it is released
    // after the check, and the source takes the FILE only on success, so a failure below still has
    // to close it.
    FILE* file = ::fdopen(package_fd.get(), "rb");
    if (!file) return std::unexpected(errno_error_for_path(errno, package_path));
    (void)package_fd.release();
    source = zip_source_filep_create(file, 0, -1, &error);
    if (!source) {
      ::fclose(file);
      // Copied before zip_error_fini, which may free the text it points to.
      std::string text = zip_error_strerror(&error);
      zip_error_fini(&error);
      return std::unexpected(AppError::invalid_input("not a VSIX package: " + text));
    }
    zip_error_fini(&error);
  }
  zip_error_t open_error;
  zip_error_init(&open_error);
  // ZIP_CHECKCONS makes libzip refuse an archive whose records contradict each other. zip_discard
  // closes without writing anything back. Once opened, the archive owns the source; after a
  // failure the source is still ours to free.
  ZipArchive archive(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &open_error), &::zip_discard);
  if (!archive) {
    zip_source_free(source);
    std::string text = zip_error_strerror(&open_error);
    zip_error_fini(&open_error);
    return std::unexpected(AppError::invalid_input("not a VSIX package: " + text));
  }
  zip_error_fini(&open_error);

  // An existing folder is an error here, so the unpacked files cannot mix with older ones.
  if (::mkdir(staging.c_str(), 0777) != 0) return std::unexpected(AppError::io(IoError::from_errno(errno)));
  base::UniqueFd staging_fd(::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!staging_fd) return std::unexpected(AppError::io(IoError::from_errno(errno)));

  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  // Skipped entries count too, since both loops below visit every entry.
  if (count < 0 || static_cast<std::uint64_t>(count) > limits.entries) {
    return std::unexpected(AppError::invalid_input(
        "the VSIX package has too many entries (" + std::to_string(count) + ", limit " +
        std::to_string(limits.entries) + ")"));
  }
  // The sizes the archive declares are summed before anything is written: a package that says it
  // unpacks past the limit is refused at once, naming the entry that crosses it.
  std::uint64_t declared = 0;
  for (zip_int64_t index = 0; index < count; ++index) {
    const auto i = static_cast<zip_uint64_t>(index);
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive.get(), i, ZIP_FL_ENC_RAW, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME)) continue;
    const std::string_view name(stat.name);
    // The same skips as in the second pass, so that only entries to be written as files are added
    // up. A name ending in a backslash is taken for a folder as well.
    if (!staged_components(name) || name.ends_with("/") || name.ends_with("\\")) continue;
    if (stat.valid & ZIP_STAT_SIZE) declared += stat.size;
    if (declared > limits.unpacked_bytes) return std::unexpected(entry_too_large(name, declared, limits));
  }
  std::uint64_t total = 0;
  bool unpacked = false;
  for (zip_int64_t index = 0; index < count; ++index) {
    const auto i = static_cast<zip_uint64_t>(index);
    // Opened before its name is looked at, so an entry that cannot be opened fails the package
    // even when it lies outside extension/.
    ZipFile entry(zip_fopen_index(archive.get(), i, 0), &::zip_fclose);
    if (!entry) {
      return std::unexpected(
          AppError::invalid_input(std::string("damaged VSIX package: ") + zip_strerror(archive.get())));
    }
    // The raw name, as in the first pass, so that both passes judge the same bytes.
    const char* raw_name = zip_get_name(archive.get(), i, ZIP_FL_ENC_RAW);
    if (!raw_name) continue;
    const std::string_view name(raw_name);
    const auto parts = staged_components(name);
    if (!parts) continue;
    if (name.ends_with("/") || name.ends_with("\\")) {
      TRY(make_folders(staging_fd.get(), *parts, parts->size()));
      unpacked = true;
      continue;
    }
    // The last part is the file itself: "extension/a/b.js" makes the folder "a" and then opens
    // "b.js" in it.
    const base::UniqueFd parent = TRY(make_folders(staging_fd.get(), *parts, parts->size() - 1));
    // Never through a link: the staging folder holds none, and nothing may plant one.
    base::UniqueFd out(
        ::openat(parent.get(), parts->back().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!out) return std::unexpected(errno_error_for_path(errno, joined(staging, *parts)));
    const std::uint64_t left = total >= limits.unpacked_bytes ? 0 : limits.unpacked_bytes - total;
    // The extra byte tells a full budget from an exceeded one. With a limit of 100 and 90 written,
    // 10 more bytes pass, while an 11th makes 101 and fails below; without it, a longer entry
    // would be cut at 100 unnoticed.
    total += TRY(copy_entry(entry.get(), out.get(), left + 1));
    // An entry that holds more than it declared is stopped one byte past the limit.
    if (total > limits.unpacked_bytes) return std::unexpected(entry_too_large(name, total, limits));
    unpacked = true;
  }
  // Reached when every entry was skipped or the archive is empty.
  if (!unpacked) return std::unexpected(no_package_json());
  struct stat info {};
  // Not following links means that a link named package.json, like a folder of that name, counts
  // as no manifest.
  if (::fstatat(staging_fd.get(), "package.json", &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) {
    return std::unexpected(no_package_json());
  }
  auto text = base::read_untrusted_file(staging_fd.get(), "package.json", kManifestLimit);
  if (!text) {
    // Too large keeps its own error; other kinds become an I/O error, with the message standing in
    // when there is no cause.
    if (text.error().kind() == ErrorKind::TooLarge) return std::unexpected(text.error());
    return std::unexpected(AppError::io(text.error().io_cause().value_or(IoError::other(app_error_message(text.error())))));
  }
  Json package;
  try {
    package = Json::parse(*text);
  } catch (const Json::parse_error& error) {
    return std::unexpected(
        AppError::invalid_input(std::string(id) + ": its package.json is not valid JSON (" + error.what() + ")"));
  }
  const std::string package_id = package_extension_id(package);
  // Letter case does not matter: a package naming itself "Pub.Name" is accepted for "pub.name".
  if (ascii_lower(package_id) != ascii_lower(id)) {
    return std::unexpected(AppError::conflict("the package for " + std::string(id) + " names itself " + package_id +
                                              "; nothing was installed."));
  }
  // Written after the id check, so a package refused above gets no marker from this code.
  const std::string marker_path = staging + "/" + kInstallMarkerName;
  if (auto written = base::write_file_atomically(marker_path, marker_text(package, facts)); !written) {
    return std::unexpected(written.error());
  }
  return package;
}

}  // namespace zolt::extensions
