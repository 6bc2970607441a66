#include "workspace/external_open.h"

#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "base/process.h"
#include "base/thread.h"
#include "base/unicode.h"
#include "core/child_environment.h"

namespace zolt::workspace {

namespace {

bool is_refused_char(char32_t c) {
  const bool space = c == 0x09 || c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x20 || c == 0x85 ||
                     c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
                     c == 0x202F || c == 0x205F || c == 0x3000;
  return space || c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == '"';
}

// Starts xdg-open with one argument and reaps it on a thread of its own, so no zombie is left.
Result<void> start_opener(const std::string& argument) {
  base::SpawnOptions options;
  options.argv = {"xdg-open", argument};
  // Launched programs get the application's clean environment (no AppImage variables).
  options.env = core::child_environment();
  options.stdin_mode = base::Stdio::Inherit;
  options.stdout_mode = base::Stdio::Inherit;
  options.stderr_mode = base::Stdio::Inherit;
  options.kill_on_drop = false;
  // What the desktop opens (a file manager, a browser) is the user's and stays when the program ends.
  options.outlives_program = true;
  auto process = base::Process::spawn(options);
  if (!process) {
    // A missing opener is the system's "no such file", reported as the i/o failure it is.
    if (process.error().kind() == ErrorKind::NotFound) return std::unexpected(AppError::io(IoError::from_errno(ENOENT)));
    return std::unexpected(process.error());
  }
  auto owned = std::make_shared<base::Process>(std::move(*process));
  if (!base::start_thread("zolt-opener-wait", [owned] { owned->wait(); })) owned->detach();
  return {};
}

}  // namespace

Result<void> open_external_url(std::string_view url) {
  std::string lower(url.substr(0, 8));
  for (char& ch : lower) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  bool ok = (lower.starts_with("http://") || lower.starts_with("https://")) && url.size() <= 2048 &&
            base::is_valid_utf8(url);
  for (std::size_t pos = 0; ok && pos < url.size();) {
    const std::size_t len = base::utf8_sequence_length(url, pos);
    const auto b0 = static_cast<unsigned char>(url[pos]);
    char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(url[pos + k]) & 0x3F);
    if (is_refused_char(cp)) ok = false;
    pos += len;
  }
  if (!ok) return std::unexpected(AppError::invalid_input("refusing to open: " + base::lossy_utf8(url)));
  return start_opener(std::string(url));
}

Result<void> xdg_open_path(const std::string& path) {
  std::string target = path;
  struct stat info {};
  const bool folder = ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  const std::size_t slash = path.rfind('/');
  if (!folder && slash != std::string::npos && path != "/") target = slash == 0 ? "/" : path.substr(0, slash);
  return start_opener(target);
}

}  // namespace zolt::workspace
