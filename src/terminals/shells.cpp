/*
 * Works out the defaults a new terminal needs: shell, arguments, title, program path and starting
 * folder. Names and titles are derived from the text alone, while find_on_path and
 * resolve_working_dir also ask the file system. A requested folder passes three steps in order:
 * normalize cleans the text, canonical resolves links, and lies_under compares the result with
 * each workspace root. At the end stands the list of environment variables that may be read.
 */
#include "terminals/shells.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>

#include "base/unicode.h"

namespace zolt::terminals {

namespace {

// The parts are views into the given path, so that text must outlive them. Empty parts are
// dropped, so "/usr//bin/" gives "usr" and "bin".
std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    // "." components say nothing about the name ("x/." names x).
    if (!part.empty() && part != ".") parts.push_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

// Covers white space beyond ASCII, such as the no-break space U+00A0. The zero width space U+200B
// is not in the set, so a text holding it is not blank.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The length must be the 1 to 4 that utf8_sequence_length found at this place; any other value is
// read as four bytes. For E2 82 AC the three-byte case joins 0x2000, 0x80 and 0x2C into U+20AC.
char32_t decode_at(std::string_view text, std::size_t pos, std::size_t length) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  switch (length) {
    case 1:
      return byte(0);
    case 2:
      return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    case 3:
      return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    default:
      return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
  }
}

// The first `count` characters of valid UTF-8 text.
std::string first_characters(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t taken = 0; taken < count && pos < text.size(); ++taken) {
    const std::size_t length = base::utf8_sequence_length(text, pos);
    // Moves by whole sequences, so the cut never splits a character. A length of 0 still moves one
    // byte on, or the loop would stand still while it counts.
    pos += length == 0 ? 1 : length;
  }
  return std::string(text.substr(0, pos));
}

// The path made canonical, or the errno of the failure.
std::expected<std::string, int> canonical(const std::string& path) {
  // With a null buffer realpath allocates the result with malloc, hence the deleter that calls
  // free.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::unexpected(errno);
  return std::string(resolved.get());
}

bool lies_under(std::string_view path, std::string_view root) {
  // The root "/" needs its own case: the general test looks for a slash right after the root, and
  // "/home" has an "h" there.
  if (root == "/") return true;
  // The slash after the root keeps siblings out: "/work/app" holds "/work/app/src" but not
  // "/work/app2".
  return path == root || (path.starts_with(root) && path.size() > root.size() && path[root.size()] == '/');
}

// Lexical clean-up of an absolute path: "." dropped, ".." removes the component before it.
Result<std::string> normalize(const std::string& path) {
  // A system call would stop reading at a null byte and so see another path than the one checked
  // here.
  if (path.empty() || path.find('\0') != std::string::npos) {
    return std::unexpected(AppError::invalid_input("empty or malformed path"));
  }
  if (path.front() != '/') return std::unexpected(AppError::invalid_input("path must be absolute: " + path));
  std::vector<std::string_view> parts;
  std::string_view rest(path);
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    if (part == "..") {
      // A ".." with nothing left to remove is an error and not ignored: "/a/../b" becomes "/b",
      // but "/../b" is refused.
      if (parts.empty()) return std::unexpected(AppError::invalid_input("path escapes its root: " + path));
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  std::string out;
  for (const auto part : parts) {
    out += '/';
    out += part;
  }
  // No parts are left for "/" or "/a/..", and both mean the root folder.
  return out.empty() ? std::string("/") : out;
}

}  // namespace

std::string default_shell() {
  const char* shell = std::getenv("SHELL");
  if (shell && base::is_valid_utf8(shell)) return shell;
  return "/bin/bash";
}

std::optional<std::string> path_file_name(std::string_view path) {
  const auto parts = path_components(path);
  if (parts.empty() || parts.back() == "." || parts.back() == "..") return std::nullopt;
  return std::string(parts.back());
}

std::optional<std::string> path_file_stem(std::string_view path) {
  auto name = path_file_name(path);
  if (!name) return std::nullopt;
  const std::size_t dot = name->rfind('.');
  // A leading dot belongs to the name and does not start an extension.
  if (dot == std::string::npos || dot == 0) return name;
  return name->substr(0, dot);
}

std::vector<std::string> default_shell_args(std::string_view shell) {
  auto name = path_file_name(shell);
  if (!name) return {};
  // Only ASCII letters are lowered, which is enough for the names compared below; "PowerShell.exe"
  // matches too.
  for (char& c : *name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (*name == "pwsh" || *name == "pwsh.exe" || *name == "powershell" || *name == "powershell.exe") return {"-NoLogo"};
  return {};
}

bool is_blank(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t length = base::utf8_sequence_length(text, pos);
    // Malformed UTF-8 counts as visible content, and the check keeps a length of 0 away from
    // decode_at. Empty text never enters the loop and is blank.
    if (length == 0 || !is_white_space(decode_at(text, pos, length))) return false;
    pos += length;
  }
  return true;
}

std::string terminal_title(const std::optional<std::string>& title, std::string_view shell) {
  if (title && !is_blank(*title)) return first_characters(*title, 120);
  // A shell without a usable file name, such as "/", falls through to its full text.
  if (auto stem = path_file_stem(shell)) return *stem;
  return std::string(shell);
}

std::optional<std::string> find_on_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::string_view rest(path);
  while (true) {
    const std::size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    // Empty entries would mean the current folder, which is never where a shell is taken from.
    if (!dir.empty()) {
      std::string candidate = std::string(dir) + "/" + std::string(name);
      struct stat info{};
      // stat follows links, so a link to a program is found, while a folder of the same name is
      // passed over and the search goes on.
      if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return candidate;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

Result<std::string> resolve_working_dir(const std::optional<std::vector<std::string>>& roots,
                                        const std::optional<std::string>& folder) {
  if (!roots) {
    // Without a workspace the first variable that is set wins, in this order, and there is no root
    // to check it against.
    for (const char* name : {"USERPROFILE", "HOME", "TMPDIR"}) {
      if (const char* value = std::getenv(name)) return std::string(value);
    }
    return std::string("/tmp");
  }
  if (!folder) {
    if (roots->empty()) return std::unexpected(AppError::no_workspace());
    return roots->front();
  }
  const std::string normalized = TRY(normalize(*folder));
  auto resolved = canonical(normalized);
  // realpath needs the folder to exist, so a missing one ends here with an error about the cleaned
  // path.
  if (!resolved) return std::unexpected(errno_error_for_path(resolved.error(), normalized));
  for (const auto& root : *roots) {
    // The resolved path is compared, so a link inside a root that leads out of it is refused. The
    // roots are compared as they stand and must therefore be canonical already.
    if (lies_under(*resolved, root)) return *resolved;
  }
  return std::unexpected(AppError::outside_workspace(*folder));
}

bool env_var_readable(std::string_view name) {
  // A closed list: a pattern such as "LC_*" or "XDG_*_DIR" would also hand out any secret that
  // someone happened to name that way (LC_SECRET_TOKEN).
  static constexpr std::array<std::string_view, 36> kNames = {
      "HOME", "SHELL", "PATH", "USER", "LANG", "TERM", "DISPLAY", "WAYLAND_DISPLAY",
      // The locale categories of POSIX and of glibc.
      "LC_ALL", "LC_COLLATE", "LC_CTYPE", "LC_MESSAGES", "LC_MONETARY", "LC_NUMERIC", "LC_TIME", "LC_ADDRESS",
      "LC_IDENTIFICATION", "LC_MEASUREMENT", "LC_NAME", "LC_PAPER", "LC_TELEPHONE",
      // The XDG base folders.
      "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS",
      "XDG_RUNTIME_DIR",
      // The XDG user folders.
      "XDG_DESKTOP_DIR", "XDG_DOWNLOAD_DIR", "XDG_TEMPLATES_DIR", "XDG_PUBLICSHARE_DIR", "XDG_DOCUMENTS_DIR",
      "XDG_MUSIC_DIR", "XDG_PICTURES_DIR", "XDG_VIDEOS_DIR"};
  // Only an exact match counts, including upper and lower case.
  return std::find(kNames.begin(), kNames.end(), name) != kNames.end();
}

}  // namespace zolt::terminals
