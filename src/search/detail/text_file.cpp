/*
 * Loads a file as UTF-8 together with its encoding and modification time, and later turns edited
 * UTF-8 back into that encoding and puts it on disk. The caller hands the encoding and time from
 * read_text back to write_text, which compares the time with the file's current one before
 * writing. New content goes to a synced temporary file beside the target, which is then renamed
 * over it.
 */
#include "search/detail/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "base/unicode.h"
#include "base/uuid.h"
#include "search/detail/text_decode.h"

namespace zolt::search::detail {

namespace {

std::uint64_t time_ms(const struct timespec& time) {
  if (time.tv_sec < 0 || time.tv_nsec < 0 || time.tv_nsec >= 1'000'000'000) return 0;
  // Fractions of a millisecond are cut off: 5 s and 250'900'000 ns give 5250.
  return static_cast<std::uint64_t>(time.tv_sec) * 1000 + static_cast<std::uint64_t>(time.tv_nsec) / 1'000'000;
}

// Looks at the mark alone, so it relies on decode_for_search having accepted the bytes already.
TextEncoding encoding_of(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return TextEncoding::Utf8Bom;
  if (bytes.starts_with("\xFF\xFE")) return TextEncoding::Utf16Le;
  if (bytes.starts_with("\xFE\xFF")) return TextEncoding::Utf16Be;
  return TextEncoding::Utf8;
}

// `unit` must fit in 16 bits. For 0x20AC, little-endian order appends AC 20 and big-endian order
// 20 AC.
void append_unit(std::string& out, std::uint32_t unit, bool little_endian) {
  const auto low = static_cast<char>(unit & 0xFF);
  const auto high = static_cast<char>(unit >> 8);
  out += little_endian ? low : high;
  out += little_endian ? high : low;
}

std::string encode(std::string_view text, TextEncoding encoding) {
  if (encoding == TextEncoding::Utf8) return std::string(text);
  if (encoding == TextEncoding::Utf8Bom) return "\xEF\xBB\xBF" + std::string(text);
  const bool little = encoding == TextEncoding::Utf16Le;
  std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
  out.reserve(2 + text.size() * 2);
  for (std::size_t i = 0; i < text.size();) {
    // A reported length of 0 still moves on by one byte, so the loop ends.
    const std::size_t length = std::max<std::size_t>(1, base::utf8_sequence_length(text, i));
    const auto byte = static_cast<unsigned char>(text[i]);
    // The mask keeps the payload bits of the lead byte. For E2 82 AC the length is 3, so E2 & 0x0F
    // gives 2; the two following bytes add six bits each, making 0x20AC.
    std::uint32_t c = length == 1 ? byte : byte & (0x7F >> length);
    for (std::size_t j = 1; j < length; ++j) c = (c << 6) | (static_cast<unsigned char>(text[i + j]) & 0x3F);
    i += length;
    if (c >= 0x10000) {
      // Characters above 0xFFFF need a surrogate pair: 0x1F600 leaves 0xF600, which splits into
      // D83D and DE00.
      c -= 0x10000;
      append_unit(out, 0xD800 + (c >> 10), little);
      append_unit(out, 0xDC00 + (c & 0x3FF), little);
    } else {
      append_unit(out, c, little);
    }
  }
  return out;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return false;
    // write may take fewer bytes than asked, so the loop goes on with what remains.
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

bool sync(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace

Result<LoadedText> read_text(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::unexpected(errno_error_for_path(errno, path));
  if (S_ISDIR(info.st_mode)) return std::unexpected(AppError::invalid_input(fmt::format("is a folder: {}", base::lossy_utf8(path))));
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > kTextReadLimit) return std::unexpected(AppError::too_large(base::lossy_utf8(path), size, kTextReadLimit));
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno_error_for_path(errno, path));
  std::string bytes;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // Saved first because close may change errno.
      const int err = errno;
      ::close(fd);
      return std::unexpected(errno_error_for_path(err, path));
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  LoadedText loaded;
  std::string scratch;
  std::string_view text;
  // `text` may view `bytes` or `scratch`, so both have to live until the content is copied below.
  switch (decode_for_search(bytes, scratch, text)) {
    case DecodeOutcome::Binary: return std::unexpected(AppError::binary(base::lossy_utf8(path)));
    case DecodeOutcome::Invalid: return std::unexpected(AppError::encoding(base::lossy_utf8(path)));
    case DecodeOutcome::Text: break;
  }
  loaded.content.assign(text);
  loaded.encoding = encoding_of(bytes);
  // This time was taken before the bytes were read, so a change made during the read can still
  // show up as a conflict in write_text.
  loaded.modified_ms = time_ms(info.st_mtim);
  return loaded;
}

Result<void> write_text(const std::string& path, std::string_view content, TextEncoding encoding,
                        std::optional<std::uint64_t> expected_ms) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return std::unexpected(AppError::invalid_input(fmt::format("is a folder: {}", base::lossy_utf8(path))));
    if (expected_ms && *expected_ms != time_ms(info.st_mtim)) {
      return std::unexpected(AppError::conflict(fmt::format("file changed on disk since it was loaded: {}", base::lossy_utf8(path))));
    }
  } else if (errno != ENOENT) {
    // A missing file is accepted and gets created further down; other stat failures end the call.
    return std::unexpected(errno_error_for_path(errno, path));
  }
  const std::string bytes = encode(content, encoding);
  // Checked explicitly because a rename needs write permission on the folder, not on the file, and
  // would replace a read-only file.
  if (::stat(path.c_str(), &info) == 0 && (info.st_mode & 0222) == 0) {
    return std::unexpected(io_error_for_path(IoError{IoKind::PermissionDenied, EACCES, "file is read-only"}, path));
  }
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || path == "/") {
    return std::unexpected(io_error_for_path(IoError::other("target has no parent"), path));
  }
  // Staying in the target's folder keeps the rename within one file system. For "/a/b.txt" the
  // name is "/a/.b.txt.", eight characters of the UUID, then ".zolt-tmp".
  const std::string temp = path.substr(0, slash + 1) + "." + path.substr(slash + 1) + "." +
                           base::uuid_v4().substr(0, 8) + ".zolt-tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(errno_error_for_path(errno, path));
  // The data is synced before the rename, so the final name does not point at content that has not
  // reached the disk.
  if (!write_all(fd, bytes) || !sync(fd)) {
    const int err = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    return std::unexpected(errno_error_for_path(err, path));
  }
  ::close(fd);
  if (::rename(temp.c_str(), path.c_str()) == 0) return {};
  const int rename_error = errno;
  ::unlink(temp.c_str());
  if (rename_error != EPERM && rename_error != EACCES) return std::unexpected(errno_error_for_path(rename_error, path));
  // The folder refuses a new entry: write the file in place instead.
  const int direct = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (direct < 0) return std::unexpected(errno_error_for_path(errno, path));
  const bool ok = write_all(direct, bytes) && sync(direct);
  const int err = errno;
  ::close(direct);
  if (!ok) return std::unexpected(errno_error_for_path(err, path));
  return {};
}

}  // namespace zolt::search::detail
