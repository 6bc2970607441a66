/*
 * Turns the images and PDFs of one message into attachments with base64 data, stopping at the
 * first one that fails. Images arrive as base64 and are decoded to check their size; when a folder
 * is given they are also written to new files, whose paths go to a WrittenImages that deletes them
 * unless keep() was called. PDFs are looked for in the chat files folder first and in the
 * workspace roots after that. Each is checked and read through one open descriptor, and one
 * running total across them holds the limit per message.
 */
#include "chat/chat_attachments.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <limits>

#include "base/app_error.h"
#include "base/atomic_file.h"
#include "base/base64.h"
#include "base/json_convert.h"
#include "base/private_files.h"
#include "base/real_path.h"
#include "base/unicode.h"
#include "base/unique_fd.h"
#include "base/untrusted_file.h"
#include "base/uuid.h"
#include "workspace/confined_path.h"
#include "workspace/path_confinement.h"

namespace zolt::chat {

namespace {

constexpr std::string_view kPdfSignature = "%PDF-";
// O_NONBLOCK keeps the open from hanging on a FIFO without a writer; the regular-file check in
// read_document refuses it afterwards. O_NOCTTY keeps a terminal from becoming the controlling
// one.
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
// A clash of two fresh version-4 UUIDs does not happen; a few tries only guard against a file that
// someone placed there on purpose.
constexpr int kNameTries = 8;

AppError not_a_pdf(const std::string& path) {
  return AppError::invalid_input(base::lossy_utf8(path) + " is not a PDF");
}

// The shift turns bytes into megabytes: 25165824 >> 20 is 24.
AppError pdfs_too_large() {
  return AppError::invalid_input(
      fmt::format("PDFs larger than {} MB together do not go whole with one message", kMaxPdfBytesPerMessage >> 20));
}

// The document opened for reading, and its canonical path.
struct OpenedDocument {
  base::UniqueFd fd;
  std::string path;
};

// From the chat files folder when the path lies inside it, opened beneath the folder so that a
// folder swapped for a link after the check cannot lead the read elsewhere.
std::optional<Result<OpenedDocument>> open_in_files_dir(const std::string& path, const std::string& files_dir) {
  const auto inside = workspace::resolve_file_inside(files_dir, path);
  // Nothing means "not in this folder", and open_document goes on to the workspace. A Result
  // holding an error means the file belongs here but did not open, and that ends the search.
  if (!inside) return std::nullopt;
  const auto folder = base::real_path(files_dir);
  // The name must be non-empty after the folder and its slash. For "/a/files" (8 characters) and
  // "/a/files/x.pdf", the substr(9) below yields "x.pdf".
  if (!folder || inside->size() <= folder->size() + 1) return std::nullopt;
  const base::UniqueFd dir(::open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
  if (!dir) return Result<OpenedDocument>(std::unexpected(errno_error_for_path(errno, *inside)));
  auto fd = base::open_untrusted_file(dir.get(), inside->substr(folder->size() + 1),
                                      std::numeric_limits<std::uint64_t>::max(), base::UntrustedLinks::BeneathDir);
  if (!fd) return Result<OpenedDocument>(std::unexpected(std::move(fd).error()));
  return Result<OpenedDocument>(OpenedDocument{std::move(*fd), *inside});
}

// A missing workspace is an error only for paths outside the chat files folder, because the folder
// is tried first.
Result<OpenedDocument> open_document(const std::string& path, const std::string& files_dir,
                                     const std::optional<std::vector<std::string>>& roots) {
  if (auto from_files = open_in_files_dir(path, files_dir)) return std::move(*from_files);
  if (!roots) return std::unexpected(AppError::no_workspace());
  auto opened = TRY(workspace::open_in_workspace(*roots, path, kReadFlags));
  return OpenedDocument{std::move(opened.fd), std::move(opened.where.path)};
}

// `total` carries the bytes of the message's earlier documents in and this one's out.
Result<Attachment> read_document(const std::string& path, const std::string& files_dir,
                                 const std::optional<std::vector<std::string>>& roots, std::uint64_t& total) {
  const OpenedDocument document = TRY(open_document(path, files_dir, roots));
  struct stat info{};
  if (::fstat(document.fd.get(), &info) != 0) return std::unexpected(errno_error_for_path(errno, document.path));
  if (!S_ISREG(info.st_mode)) return std::unexpected(not_a_pdf(document.path));

  // The signature first, so that a large file that is no PDF is named as such; then the sizes, and
  // only then the whole content.
  char head[5] = {};
  // pread leaves the descriptor's offset where it was, so this look at the head uses up nothing. A
  // file shorter than five bytes gives a shorter view and fails the comparison.
  const ssize_t got = ::pread(document.fd.get(), head, sizeof head, 0);
  if (got < 0) return std::unexpected(errno_error_for_path(errno, document.path));
  if (std::string_view(head, static_cast<std::size_t>(got)) != kPdfSignature) {
    return std::unexpected(not_a_pdf(document.path));
  }
  const auto size = static_cast<std::uint64_t>(info.st_size);
  // Added before the check, so this file counts: after one of 15 MB, a second of 10 MB is refused,
  // though each alone is under the limit.
  total += size;
  if (size > kMaxPdfBytes || total > kMaxPdfBytesPerMessage) return std::unexpected(pdfs_too_large());

  // The cap holds even if the file has grown since fstat; that case gets the same message as a
  // size refused above.
  auto content = base::read_all(document.fd.get(), document.path, kMaxPdfBytes);
  if (!content) {
    if (content.error().kind() == ErrorKind::TooLarge) return std::unexpected(pdfs_too_large());
    return std::unexpected(std::move(content).error());
  }
  // The file may have changed since its size was taken.
  total += content->size() - std::min<std::uint64_t>(content->size(), size);
  // Only growth was added: 10 bytes at fstat and 12 read add 2 more, while a file that shrank adds
  // nothing and stays counted at its first size.
  if (total > kMaxPdfBytesPerMessage) return std::unexpected(pdfs_too_large());
  // The head came from a separate read, so the bytes that are really sent are checked again.
  if (!content->starts_with(kPdfSignature)) return std::unexpected(not_a_pdf(document.path));

  Attachment attachment;
  attachment.media_type = "application/pdf";
  attachment.data = base::base64_encode(*content);
  const std::string name = std::filesystem::path(document.path).filename().string();
  if (base::is_valid_utf8(name)) attachment.name = name;
  return attachment;
}

// Writes `bytes` to a new file in `dir` that nobody else can read, never over an existing entry.
Result<std::string> write_image_file(const std::string& dir, const std::string& extension, std::string_view bytes) {
  base::make_folder_private(std::filesystem::path(dir).parent_path().string());
  base::make_folder_private(dir);
  // O_NOFOLLOW refuses a link as the last part of `dir`. The file is created relative to this
  // descriptor, so swapping the folder's path afterwards does not redirect it.
  const base::UniqueFd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
  if (!folder) return std::unexpected(errno_error_for_path(errno, dir));
  // Leaves only by returning. A taken name is retried on attempts 0 to 6; on attempt 7, the
  // eighth, EEXIST is returned like any other error.
  for (int attempt = 0;; ++attempt) {
    const std::string name = base::uuid_v4() + "." + extension;
    const base::UniqueFd file(
        ::openat(folder.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    const std::string path = dir + "/" + name;
    if (!file) {
      if (errno == EEXIST && attempt + 1 < kNameTries) continue;
      return std::unexpected(errno_error_for_path(errno, path));
    }
    // write_all returns an errno value, 0 for success. The partial file is removed here because
    // the caller never learns its path.
    if (const int err = base::write_all(file.get(), bytes); err != 0) {
      ::unlinkat(folder.get(), name.c_str(), 0);
      return std::unexpected(errno_error_for_path(err, path));
    }
    return path;
  }
}

}  // namespace

std::expected<ChatImageArg, std::string> ChatImageArg::from_json_value(const Json& value) {
  ChatImageArg image;
  // The array form goes by position, media type first, and must have exactly two elements. The
  // object form ignores keys other than its two.
  if (value.is_array()) {
    if (value.size() != 2) {
      return std::unexpected(fmt::format("invalid length {}, expected struct ChatImage with 2 elements", value.size()));
    }
    auto media_type = base::json_to<std::string>(value[0]);
    if (!media_type) return std::unexpected(std::move(media_type).error());
    auto data = base::json_to<std::string>(value[1]);
    if (!data) return std::unexpected(std::move(data).error());
    image.media_type = std::move(*media_type);
    image.data = std::move(*data);
    return image;
  }
  if (!value.is_object()) return std::unexpected(base::invalid_type(value, "struct ChatImage"));
  auto media_type = base::json_field<std::string>(value, "mediaType");
  if (!media_type) return std::unexpected(std::move(media_type).error());
  auto data = base::json_field<std::string>(value, "data");
  if (!data) return std::unexpected(std::move(data).error());
  image.media_type = std::move(*media_type);
  image.data = std::move(*data);
  return image;
}

// Results of unlink are ignored, so a file that is already gone does no harm. After keep() the
// list is empty and nothing is deleted.
WrittenImages::~WrittenImages() {
  for (const auto& path : m_paths) ::unlink(path.c_str());
}

std::optional<std::string> image_extension(const std::string& media_type) {
  if (media_type == "image/png") return "png";
  if (media_type == "image/jpeg") return "jpg";
  if (media_type == "image/gif") return "gif";
  if (media_type == "image/webp") return "webp";
  return std::nullopt;
}

// On an error, files of earlier images stay on disk until the caller's `written` is destroyed.
Result<std::vector<Attachment>> convert_images(std::vector<ChatImageArg> images,
                                               const std::optional<std::string>& images_dir, WrittenImages& written) {
  if (images.size() > kMaxImagesPerMessage) {
    return std::unexpected(
        AppError::invalid_input(fmt::format("at most {} images go with one message", kMaxImagesPerMessage)));
  }
  std::vector<Attachment> out;
  out.reserve(images.size());
  for (auto& image : images) {
    const auto extension = image_extension(image.media_type);
    if (!extension) {
      return std::unexpected(AppError::invalid_input(base::lossy_utf8(image.media_type) +
                                                     " is not an image type the agents read (PNG, JPEG, GIF, WebP)"));
    }
    // The decoded bytes serve the size check and the file; the attachment keeps the base64 text as
    // it came.
    const auto bytes = base::base64_decode(image.data);
    if (!bytes) return std::unexpected(AppError::invalid_input("the image's data is not base64"));
    // The limit applies to decoded bytes, so the text may be about a third longer: 5242880 bytes
    // take 6990508 characters.
    if (bytes->size() > kMaxImageBytes) {
      return std::unexpected(
          AppError::invalid_input(fmt::format("an image is larger than {} MB", kMaxImageBytes >> 20)));
    }
    // Moves the strings out of `image`, so the extension and the bytes have to be taken before
    // this.
    Attachment attachment{std::move(image.media_type), std::move(image.data), std::nullopt, std::nullopt};
    if (images_dir) {
      attachment.path = TRY(write_image_file(*images_dir, *extension, *bytes));
      // Recorded right after the write, so a failure at a later image still gets this file
      // removed.
      written.add(*attachment.path);
    }
    out.push_back(std::move(attachment));
  }
  return out;
}

Result<std::vector<Attachment>> read_documents(const std::vector<std::string>& paths, const std::string& files_dir,
                                               const std::optional<std::vector<std::string>>& roots) {
  std::vector<Attachment> out;
  // Starts at zero for each call, so one call has to receive all the documents of a message.
  std::uint64_t total = 0;
  for (const auto& path : paths) out.push_back(TRY(read_document(path, files_dir, roots, total)));
  return out;
}

}  // namespace zolt::chat
