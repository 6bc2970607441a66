/*
 * Stores PNG bytes as a new file in a folder beneath a root, then trims that folder to its newest
 * pictures. save_agent_screenshot checks the bytes, opens the root and makes the folder one
 * component at a time. From there it works through the folder's descriptor, so the ignore file,
 * the picture and the pruning all act on the same directory even if its path is renamed meanwhile.
 * Failures keep their message but become invalid-input errors, except in pruning, which reports
 * nothing.
 */
#include "browser/agent_screenshots.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "base/atomic_file.h"
#include "base/root_dir.h"
#include "base/unicode.h"
#include "base/unique_fd.h"

namespace zolt::browser {

namespace {

constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";

AppError as_input_error(const AppError& error) {
  return AppError::invalid_input(app_error_message(error));
}

// Makes each folder of `relative` beneath the root (no link followed) and opens the last one.
Result<base::UniqueFd> make_folder_beneath(const base::RootDir& root, const std::string& relative) {
  // For ".zolt/previews" the first pass finds the slash at 5 and makes ".zolt". The second finds
  // none, so `end` is npos, the step is the whole path, and the loop stops after making it.
  std::size_t end = 0;
  while (end != std::string::npos) {
    end = relative.find('/', end + 1);
    const std::string step = relative.substr(0, end);
    auto parent = root.parent_of(step);
    if (!parent) return std::unexpected(as_input_error(parent.error()));
    // EEXIST is accepted for whatever holds the name; a plain file as the last component is then
    // refused by the O_DIRECTORY open below.
    if (::mkdirat(parent->dir.get(), parent->name.c_str(), 0777) != 0 && errno != EEXIST) {
      return std::unexpected(as_input_error(errno_error_for_path(errno, root.full_path(step))));
    }
  }
  auto opened = root.open_beneath(relative, O_RDONLY | O_DIRECTORY);
  if (!opened) return std::unexpected(as_input_error(opened.error()));
  return std::move(*opened);
}

// Creates `name` in `dir` exclusively (no link followed) and writes `bytes`; answers 0 or the errno.
int write_new_file(int dir, const std::string& name, std::string_view bytes) {
  base::UniqueFd fd(::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd) return errno;
  return base::write_all(fd.get(), bytes);
}

// Keeps the ignore file and unrelated files out of both the count and the deletion in prune.
bool is_screenshot_name(const std::string& name) {
  return name.size() >= 8 && name.starts_with("preview-") && name.ends_with(".png") && base::is_valid_utf8(name);
}

// Deletes the oldest screenshots past the kept count, never the one just written; silent on failure.
void prune(int dir, const std::string& written) {
  // A second descriptor, because fdopendir takes it over and closedir closes it, while `dir` stays
  // the caller's.
  const int listing_fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing_fd < 0) return;
  DIR* listing = ::fdopendir(listing_fd);
  // A failed fdopendir has not taken the descriptor, so it is closed by hand here.
  if (!listing) {
    ::close(listing_fd);
    return;
  }
  struct Shot {
    struct timespec modified;
    std::string name;
  };
  std::vector<Shot> shots;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (!is_screenshot_name(name)) continue;
    struct stat info{};
    if (::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    shots.push_back({info.st_mtim, name});
  }
  ::closedir(listing);
  if (shots.size() <= kScreenshotsKept) return;
  // Oldest first; equal times fall back to the name compared as text, so "preview-5-10.png" sorts
  // before "preview-5-2.png".
  std::sort(shots.begin(), shots.end(), [](const Shot& a, const Shot& b) {
    if (a.modified.tv_sec != b.modified.tv_sec) return a.modified.tv_sec < b.modified.tv_sec;
    if (a.modified.tv_nsec != b.modified.tv_nsec) return a.modified.tv_nsec < b.modified.tv_nsec;
    return a.name < b.name;
  });
  // With 23 shots and 20 kept, indexes 0 to 2 go. The early return above keeps the subtraction
  // from wrapping. If the new file sorts among the oldest it is skipped, which leaves one more
  // than the limit.
  for (std::size_t i = 0; i < shots.size() - kScreenshotsKept; ++i) {
    if (shots[i].name != written) ::unlinkat(dir, shots[i].name.c_str(), 0);
  }
}

}  // namespace

ScreenshotFolder screenshot_folder(const std::string* first_root, const std::string& data_dir) {
  if (first_root) return {*first_root, ".zolt/previews"};
  return {data_dir, "previews"};
}

// Looks at the size and the 8 signature bytes only; the picture itself is not decoded.
bool is_png_screenshot(std::string_view bytes) {
  return bytes.size() >= kPngSignature.size() && bytes.size() <= kScreenshotMaxBytes &&
         bytes.starts_with(kPngSignature);
}

Result<std::string> save_agent_screenshot(const ScreenshotFolder& folder, std::string_view png, std::int64_t ms) {
  if (!is_png_screenshot(png)) return std::unexpected(AppError::invalid_input("not a PNG screenshot"));
  auto root = base::RootDir::open(folder.root);
  if (!root) return std::unexpected(as_input_error(root.error()));
  const base::UniqueFd dir = TRY(make_folder_beneath(*root, folder.relative));
  const std::string shown_folder = root->full_path(folder.relative);
  struct stat info{};
  // Whatever already has this name is left as it is, including an edited ignore file or a dangling
  // link.
  if (::fstatat(dir.get(), ".gitignore", &info, AT_SYMLINK_NOFOLLOW) != 0) {
    // EEXIST: another call wrote it in the meantime, which is as good.
    if (const int err = write_new_file(dir.get(), ".gitignore", kScreenshotsIgnore); err != 0 && err != EEXIST) {
      return std::unexpected(as_input_error(errno_error_for_path(err, shown_folder + "/.gitignore")));
    }
  }
  // A negative time counts as 0, so -5 gives "preview-0.png".
  const std::string stamp = "preview-" + std::to_string(std::max<std::int64_t>(ms, 0));
  // The exclusive create is itself the test for a free name, so two callers cannot get the same
  // file. For 1700 the names tried are "preview-1700.png", "preview-1700-2.png" and so on; an
  // error other than EEXIST ends the search.
  for (int n = 1;; ++n) {
    const std::string name = n == 1 ? stamp + ".png" : stamp + "-" + std::to_string(n) + ".png";
    const int err = write_new_file(dir.get(), name, png);
    if (err == EEXIST) continue;
    const std::string shown = shown_folder + "/" + name;
    if (err != 0) return std::unexpected(as_input_error(errno_error_for_path(err, shown)));
    prune(dir.get(), name);
    return base::lossy_utf8(shown);
  }
}

}  // namespace zolt::browser
