/*
 * Classifies files by name alone, without opening them. A name is first reduced to a lower-case
 * extension, which is then looked up in the kind table or the text list. Both lookups compare
 * exactly, so callers must pass the lowered form: "photo.JPG" gives "jpg", then kind "image" with
 * "image/jpeg". Text extensions have no kind row, and the caller has to ask for them separately.
 */
#include "chat/file_kinds.h"

#include <array>

#include "base/unicode.h"

namespace zolt::chat {

namespace {

struct KindRow {
  std::string_view kind;
  std::string_view media_type;
  std::initializer_list<std::string_view> extensions;
};

// Built once, in place. An initializer_list does not own its elements; here each backing array
// lives as long as its static row, whereas a row filled later from a temporary list would point at
// dead storage. The kind strings are also compared by text in describe_chat_file, so a renamed
// kind must change there too.
const std::array<KindRow, 8>& kind_rows() {
  static const std::array<KindRow, 8> rows = {{
      {"pdf", "application/pdf", {"pdf"}},
      {"word", "application/vnd.openxmlformats-officedocument.wordprocessingml.document", {"docx", "docm", "dotx"}},
      {"excel", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", {"xlsx", "xlsm", "xltx"}},
      {"powerpoint",
       "application/vnd.openxmlformats-officedocument.presentationml.presentation",
       {"pptx", "pptm", "potx"}},
      {"image", "image/*", {"png", "jpg", "jpeg", "gif", "webp", "bmp", "ico", "svg", "avif", "tif", "tiff", "heic"}},
      {"video", "video/*", {"mp4", "m4v", "webm", "mov", "ogv", "mkv", "avi", "wmv"}},
      {"audio", "audio/*", {"mp3", "wav", "ogg", "oga", "opus", "m4a", "aac", "flac", "wma"}},
      {"archive", "application/octet-stream", {"zip", "7z", "rar", "tar", "gz", "tgz", "bz2", "xz", "zst"}},
  }};
  return rows;
}

// The size must match the entries: a larger number would add empty strings at the end, and
// is_text_extension would then accept an empty extension.
constexpr std::array<std::string_view, 77> kTextExtensions = {
    "txt",  "md",   "markdown", "rst",  "log",  "csv",   "tsv",        "json",   "jsonl",      "ndjson",   "xml",
    "html", "htm",  "css",      "scss", "less", "js",    "mjs",        "cjs",    "jsx",        "ts",       "tsx",
    "py",   "rs",   "go",       "java", "kt",   "c",     "h",          "cpp",    "hpp",        "cc",       "cs",
    "rb",   "php",  "swift",    "sh",   "bash", "ps1",   "psm1",       "bat",    "cmd",        "sql",      "yaml",
    "yml",  "toml", "ini",      "cfg",  "conf", "env",   "properties", "gradle", "vue",        "svelte",   "astro",
    "tex",  "rtf",  "srt",      "vtt",  "diff", "patch", "lua",        "r",      "dart",       "scala",    "ex",
    "exs",  "erl",  "hs",       "ml",   "clj",  "pl",    "graphql",    "proto",  "dockerfile", "makefile", "gitignore",
};

// The subtype of a "family/*" media type: the extension, except where the registered name differs.
std::string_view media_subtype(std::string_view extension) {
  if (extension == "jpg") return "jpeg";
  if (extension == "svg") return "svg+xml";
  if (extension == "mp3") return "mpeg";
  if (extension == "tif") return "tiff";
  if (extension == "mov") return "quicktime";
  return extension;
}

}  // namespace

std::string chat_file_extension(std::string_view name) {
  const auto slash = name.find_last_of('/');
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  if (name == "..") return {};
  const auto dot = name.rfind('.');
  // Only the last dot counts, so "a.tar.gz" gives "gz"; a dot in first place marks a hidden file,
  // not an extension.
  if (dot == std::string_view::npos || dot == 0) return {};
  const std::string_view after = name.substr(dot + 1);
  if (after.empty() || !base::is_valid_utf8(after)) return {};
  std::string lowered(after);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

std::optional<FileKind> kind_of_extension(std::string_view extension) {
  if (extension.empty()) return std::nullopt;
  for (const auto& row : kind_rows()) {
    for (const auto candidate : row.extensions) {
      if (candidate != extension) continue;
      std::string media(row.media_type);
      // Dropping the star leaves "image/", to which the subtype is added: "svg" ends as
      // "image/svg+xml".
      if (media.ends_with("/*")) {
        media.pop_back();
        media += media_subtype(extension);
      }
      return FileKind{std::string(row.kind), std::move(media)};
    }
  }
  return std::nullopt;
}

bool is_text_extension(std::string_view extension) {
  for (const auto candidate : kTextExtensions) {
    if (candidate == extension) return true;
  }
  return false;
}

}  // namespace zolt::chat
