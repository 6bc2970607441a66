/*
 * Checks names for new entries, turns a requested path into a confined one, and removes, trashes
 * or looks up entries. For a new entry the path is normalised, its last name is checked against
 * the name rules, and its parent is made canonical and matched against the roots. The removal and
 * look-up functions do no confinement of their own, so the caller settles the path or folder
 * descriptor first. Nothing is kept between calls.
 */
#include "workspace/file_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>

#include <fmt/format.h>

#include "base/real_path.h"
#include "base/remove_tree.h"
#include "base/unicode.h"
#include "base/unique_fd.h"
#include "workspace/detail/dir_handle.h"
#include "workspace/path_confinement.h"
#include "workspace/text_file.h"

namespace zolt::workspace {

namespace {

AppError name_error(std::string_view name, std::string_view reason) {
  return AppError::invalid_input(fmt::format("invalid name '{}': {}", name, reason));
}

// Decodes the code point at `pos` of valid-or-not UTF-8; invalid bytes come back one at a time.
char32_t code_point_at(std::string_view text, std::size_t pos, std::size_t& len) {
  // A length of 0 marks an invalid sequence. It is turned into 1 so that a loop stepping by `len`
  // moves on, and U+FFFD counts neither as a space nor as a forbidden character below.
  len = base::utf8_sequence_length(text, pos);
  if (len == 0) {
    len = 1;
    return 0xFFFD;
  }
  const auto b0 = static_cast<unsigned char>(text[pos]);
  // The mask drops the length bits of the lead byte, then each continuation byte adds six bits: C3
  // A9 gives 0x03, then (0x03 << 6) | 0x29 = 0xE9.
  char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[pos + k]) & 0x3F);
  return cp;
}

// The code points Unicode lists as White_Space. U+200B is not among them, so a name holding just
// that one is not taken for blank.
bool is_unicode_space(char32_t c) {
  return c == 0x09 || c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x20 || c == 0x85 ||
         c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string escape_char(char32_t c) {
  switch (c) {
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '"': return "\\\"";
    case '\\': return "\\\\";
    default: break;
  }
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c));
  return std::string(1, static_cast<char>(c));
}

bool is_forbidden(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  return c == '"' || c == '*' || c == '/' || c == ':' || c == '<' || c == '>' || c == '?' || c == '\\' || c == '|';
}

// Compares without regard to ASCII case: "com1" matches, while "COM0" and "COM10" do not.
bool is_device_name(std::string_view stem) {
  std::string upper(stem);
  for (char& ch : upper) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  static constexpr std::array<std::string_view, 4> kPlain = {"CON", "PRN", "AUX", "NUL"};
  for (auto name : kPlain) {
    if (upper == name) return true;
  }
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' &&
         upper[3] <= '9';
}

}  // namespace

// The result points into the caller's text and must not outlive it. A path ending in "/" gives an
// empty name.
std::string_view last_component(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string join_path(std::string_view folder, std::string_view name) {
  if (folder.ends_with('/')) return std::string(folder) + std::string(name);
  return std::string(folder) + "/" + std::string(name);
}

Result<void> check_file_name(std::string_view name) {
  // Stays true for an empty name as well, since the loop then does not run.
  bool only_space = true;
  for (std::size_t pos = 0, len = 0; pos < name.size(); pos += len) {
    if (!is_unicode_space(code_point_at(name, pos, len))) {
      only_space = false;
      break;
    }
  }
  if (name.empty() || only_space) return std::unexpected(name_error(name, "name is empty"));
  if (name == "." || name == "..") return std::unexpected(name_error(name, "reserved name"));
  // The limit counts bytes, not characters: 128 two-byte letters make 256 and are refused.
  if (name.size() > 255) return std::unexpected(name_error(name, "longer than 255 bytes"));
  for (std::size_t pos = 0, len = 0; pos < name.size(); pos += len) {
    const char32_t c = code_point_at(name, pos, len);
    if (is_forbidden(c)) return std::unexpected(name_error(name, "contains '" + escape_char(c) + "'"));
  }
  // back() needs a name that is not empty, which the first check ensures. This also catches "...",
  // which passes the test for "." and "..".
  if (name.back() == '.' || name.back() == ' ') return std::unexpected(name_error(name, "ends with a space or dot"));
  // The part before the first dot decides, so "nul.tar.gz" is refused as "nul". Without a dot the
  // whole name is compared.
  if (is_device_name(name.substr(0, name.find('.')))) {
    return std::unexpected(name_error(name, "reserved device name on Windows"));
  }
  return {};
}

Result<void> remove_path(const std::string& path) {
  if (const int err = base::remove_tree(path); err != 0) return std::unexpected(errno_error_for_path(err, path));
  return {};
}

Result<void> remove_entry_at(int dir_fd, const std::string& name, const std::string& path) {
  struct stat info {};
  if (::fstatat(dir_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::unexpected(errno_error_for_path(errno, path));
  }
  // Whatever is not a folder, a link to a folder included, is unlinked itself.
  if (!S_ISDIR(info.st_mode)) {
    if (::unlinkat(dir_fd, name.c_str(), 0) != 0) return std::unexpected(errno_error_for_path(errno, path));
    return {};
  }
  // The entry may have changed since the fstatat: if a link now stands there, O_NOFOLLOW makes the
  // open fail instead of emptying the link's target.
  base::UniqueFd folder(::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) return std::unexpected(errno_error_for_path(errno, path));
  if (const int err = base::remove_folder_contents(folder.get()); err != 0) {
    return std::unexpected(errno_error_for_path(err, path));
  }
  // The folder has to be empty by now. An entry added after the emptying makes this fail, with the
  // earlier contents already gone.
  if (::unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR) != 0) return std::unexpected(errno_error_for_path(errno, path));
  return {};
}

bool entry_exists_at(int dir_fd, const std::string& name) {
  struct stat info {};
  return ::fstatat(dir_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

Result<void> move_to_trash(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  GError* error = nullptr;
  const gboolean ok = g_file_trash(file, nullptr, &error);
  g_object_unref(file);
  if (ok) return {};
  // The message belongs to the GError, so it is copied before the error is freed.
  std::string text = error ? error->message : "unknown failure";
  if (error) g_error_free(error);
  return std::unexpected(AppError::internal("could not move to Recycle Bin: " + text));
}

Result<std::string> new_entry_path(const std::vector<std::string>& roots, std::string_view path) {
  const std::string normalized = TRY(normalize_path(path));
  // Must precede the look-up of the parent, since a name holding U+FFFD may stand for two
  // different entries.
  TRY(refuse_ambiguous_names(normalized, path));
  if (normalized == "/") return std::unexpected(AppError::invalid_input("path has no file name: " + std::string(path)));
  const std::string_view name = last_component(normalized);
  TRY(check_file_name(name));
  const std::size_t slash = normalized.rfind('/');
  // For "/a" the only slash is at 0, and cutting there would leave an empty parent.
  const std::string parent = slash == 0 ? "/" : normalized.substr(0, slash);
  const auto real = base::real_path(parent);
  if (!real) {
    // A parent that is missing and not even lexically inside the workspace is simply outside.
    if (!containing_root(roots, parent)) return std::unexpected(AppError::outside_workspace(std::string(path)));
    return std::unexpected(real.error());
  }
  // The canonical parent is what counts: with root "/w" and "/w/link" pointing to "/etc", a
  // request for "/w/link/new" is refused although its text lies inside the root.
  if (!containing_root(roots, *real)) return std::unexpected(AppError::outside_workspace(std::string(path)));
  return join_path(*real, name);
}

bool entry_exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

std::optional<std::string> canonical_parent(const std::string& path) {
  const std::string_view name = last_component(path);
  const std::size_t slash = path.rfind('/');
  // A path without a slash, or ending in one, has no entry name to take a parent from.
  if (slash == std::string::npos || name.empty()) return std::nullopt;
  const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
  auto real = base::real_path(parent);
  if (!real) return std::nullopt;
  return std::move(*real);
}

// Both parents must resolve to the same folder. Equal names then settle it; names differing in
// case need a listing of that folder. Neither entry has to exist for the answer to be true.
bool is_same_entry(const std::string& a, const std::string& b) {
  const std::string_view a_name = last_component(a);
  const std::string_view b_name = last_component(b);
  // "." and ".." stand for a folder entered elsewhere, so comparing them as names would prove
  // nothing.
  auto plain = [](std::string_view n) { return !n.empty() && n != "." && n != ".."; };
  if (!plain(a_name) || !plain(b_name)) return false;
  const auto a_parent = canonical_parent(a);
  const auto b_parent = canonical_parent(b);
  if (!a_parent || !b_parent || *a_parent != *b_parent) return false;
  if (a_name == b_name) return true;
  if (unicode_lower(a_name) != unicode_lower(b_name)) return false;
  detail::DirHandle dir(::opendir(a_parent->c_str()));
  if (!dir) return false;
  // If the listing spells an entry exactly as `b`, that is an entry of its own beside `a`. With
  // "Readme.md" listed and `b` ending in "README.md", no spelling matches and the two count as the
  // same.
  while (const dirent* entry = ::readdir(dir.get())) {
    if (b_name == entry->d_name) return false;
  }
  return true;
}

}  // namespace zolt::workspace
