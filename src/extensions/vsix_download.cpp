/*
 * Streams one registry answer into a file and hashes it on the way. registry.get drives the
 * transfer and hands each piece to the sink, which opens the file when needed, counts, hashes and
 * writes; file, total and digest live in vsix_download and are shared with its lambdas by
 * reference. Once the transfer has ended, the digest is finished and compared with the expected
 * one. An error after the file was opened leaves it on disk, since nothing here removes it.
 */
#include "extensions/vsix_download.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "base/app_error.h"
#include "base/atomic_file.h"
#include "base/code_points.h"
#include "base/unique_fd.h"

namespace zolt::extensions {

namespace {

// An announced length read as an unsigned decimal number ("+" allowed in front); anything else is
// ignored.
std::optional<std::uint64_t> announced_length(const base::HttpAnswer& head) {
  const auto value = head.header("Content-Length");
  if (!value) return std::nullopt;
  std::string_view digits = *value;
  if (digits.starts_with("+")) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t out = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // A number too big for 64 bits answers the maximum instead of nothing, so that it is refused
    // as too large rather than ignored.
    if (out > (UINT64_MAX - digit) / 10) return UINT64_MAX;
    out = out * 10 + digit;
  }
  return out;
}

// High half of each byte first: 0x3f becomes "3f".
std::string hex_of(const unsigned char* bytes, unsigned int size) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (unsigned int i = 0; i < size; ++i) {
    out.push_back(kHex[bytes[i] >> 4]);
    out.push_back(kHex[bytes[i] & 15]);
  }
  return out;
}

// Lets the unique_ptr free the OpenSSL context on every way out of vsix_download.
struct DigestFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

std::optional<std::string> registry_sha256_parse(std::string_view text) {
  const auto points = base::code_points(text);
  std::size_t i = 0;
  while (i < points.size() && base::is_unicode_white_space(points[i].value)) ++i;
  std::string word;
  for (; i < points.size() && !base::is_unicode_white_space(points[i].value); ++i) word += points[i].bytes;
  // Words after the first, such as a file name, play no part in the result.
  if (word.size() != 64) return std::nullopt;
  for (char& c : word) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  return word;
}

Result<std::string> vsix_download(const InstallRegistry& registry, const std::string& url, const std::string& path,
                                  const std::optional<std::string>& expected, const std::string& id,
                                  std::uint64_t limit) {
  std::unique_ptr<EVP_MD_CTX, DigestFree> digest(EVP_MD_CTX_new());
  if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1) {
    return std::unexpected(AppError::internal("SHA-256 is not available"));
  }
  // Also tells whether the body began: it stays empty until open_file has succeeded.
  base::UniqueFd file;
  std::uint64_t total = 0;
  // The file is made only once the head has been seen, so that a refused length leaves nothing behind.
  const auto open_file = [&](const base::HttpAnswer& head) -> Result<void> {
    // Runs for each piece and once more after the transfer; with the file open there is nothing
    // left to do.
    if (file) return {};
    // An absent or unreadable length passes here, and the count in the sink enforces the limit
    // instead.
    if (const auto length = announced_length(head); length && *length > limit) {
      return std::unexpected(AppError::too_large(url, *length, limit));
    }
    file.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (!file) return std::unexpected(errno_error_for_path(errno, path));
    return {};
  };
  const InstallBodySink sink = [&](const base::HttpAnswer& head, std::string_view piece) -> Result<void> {
    TRY(open_file(head));
    // Counted before the write, so the file never grows past the limit: with a limit of 100 and 90
    // bytes written, a piece of 20 makes 110 and fails with 90 on disk.
    total += piece.size();
    if (total > limit) return std::unexpected(AppError::too_large(url, total, limit));
    if (EVP_DigestUpdate(digest.get(), piece.data(), piece.size()) != 1) {
      return std::unexpected(AppError::internal("SHA-256 failed"));
    }
    if (const int err = base::write_all(file.get(), piece); err != 0) {
      return std::unexpected(AppError::io(IoError::from_errno(err)));
    }
    return {};
  };
  auto answered = registry.get(url, sink);
  if (!answered) {
    // A transport failure after the body began is a download cut short, not an unreachable registry.
    if (file && answered.error().kind() == ErrorKind::Network) {
      return std::unexpected(AppError::network("the download broke off: " + answered.error().text()));
    }
    return std::unexpected(std::move(answered).error());
  }
  const base::HttpAnswer head = std::move(*answered);
  // If the sink was never called, as can happen with an empty body, this checks the length and
  // makes the empty file, so success always means the file was created.
  TRY(open_file(head));
  unsigned char bytes[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(digest.get(), bytes, &size) != 1) return std::unexpected(AppError::internal("SHA-256 failed"));
  std::string actual = hex_of(bytes, size);
  // Compared as text, so `expected` has to be lower-case hex, the form registry_sha256_parse
  // gives.
  if (expected && *expected != actual) {
    return std::unexpected(AppError::conflict(id + ": the download does not match the registry's SHA-256 (got " + actual +
                                              ", expected " + *expected + "); nothing was installed."));
  }
  return actual;
}

}  // namespace zolt::extensions
