// The attachments of one chat message: PDFs read whole for Claude Code, images checked and, for Codex,
// written to files its turn passes on the command line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace zolt::chat {

inline constexpr std::size_t kMaxImagesPerMessage = 32;
inline constexpr std::uint64_t kMaxImageBytes = 5ull * 1024 * 1024;
inline constexpr std::uint64_t kMaxPdfBytes = 20ull * 1024 * 1024;
inline constexpr std::uint64_t kMaxPdfBytesPerMessage = 24ull * 1024 * 1024;

// An image as the page sends it: {"mediaType", "data"} or the two as an array, data in base64.
struct ChatImageArg {
  std::string media_type;
  std::string data;

  static std::expected<ChatImageArg, std::string> from_json_value(const Json& value);
};

// One attachment in the form the session takes it.
struct Attachment {
  std::string media_type;
  std::string data;                 // base64
  std::optional<std::string> path;  // an image written for a Codex turn
  std::optional<std::string> name;  // a document's file name, when it is UTF-8
};

// The image files written for one message. They are removed again when the message does not go
// out; keep() hands them to the session, whose turn removes them when it is done.
class WrittenImages {
 public:
  WrittenImages() = default;
  WrittenImages(const WrittenImages&) = delete;
  WrittenImages& operator=(const WrittenImages&) = delete;
  ~WrittenImages();

  void add(std::string path) { m_paths.push_back(std::move(path)); }
  void keep() { m_paths.clear(); }
  const std::vector<std::string>& paths() const { return m_paths; }

 private:
  std::vector<std::string> m_paths;
};

// "png", "jpg", "gif" or "webp" for the four image types the agents read; nothing for any other
// (the comparison is exact: "image/JPEG" is not one of them).
std::optional<std::string> image_extension(const std::string& media_type);

// Checks the images in order and converts them. With `images_dir` (a Codex session) each image is
// also written to a new file "<uuid>.<ext>" there, recorded in `written`.
Result<std::vector<Attachment>> convert_images(std::vector<ChatImageArg> images,
                                               const std::optional<std::string>& images_dir, WrittenImages& written);

// Reads the PDFs for a Claude Code message, in order: each from the chat files folder when it lies
// inside it, else from the open workspace (`roots`; none open: NoWorkspace). Sizes are checked before
// a file is read whole.
Result<std::vector<Attachment>> read_documents(const std::vector<std::string>& paths, const std::string& files_dir,
                                               const std::optional<std::vector<std::string>>& roots);

}  // namespace zolt::chat
