/*
 * Gives media files an address on a local server and answers the requests for them. Registering
 * resolves the path inside the chat attachments or the workspace, checks its type, starts the
 * server on first use and hands out a token. A request is matched by that token alone, and the
 * file is then opened afresh beneath its registered root. The registrations list finds the token
 * of a path and keeps the order of age, while the registry maps a token to its file; both must
 * change together. Where both locks are needed, registrations_lock is taken before the registry's
 * lock.
 */
#include "workspace/media.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <array>
#include <memory>

#include <fmt/format.h>

#include "base/real_path.h"
#include "base/root_dir.h"
#include "base/unique_fd.h"
#include "base/unicode.h"
#include "base/uuid.h"
#include "workspace/file_names.h"
#include "workspace/path_confinement.h"

namespace zolt::workspace {

namespace {

constexpr std::string_view kTextPlain = "text/plain; charset=utf-8";

struct MimeEntry {
  std::string_view extension;
  std::string_view type;
};

// Extensions are in lower case here, because the look-up lowers the file's extension before
// comparing.
constexpr std::array<MimeEntry, 24> kMimeTypes = {{
    {"png", "image/png"},       {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},      {"gif", "image/gif"},
    {"webp", "image/webp"},     {"avif", "image/avif"},       {"bmp", "image/bmp"},        {"ico", "image/x-icon"},
    {"svg", "image/svg+xml"},   {"mp4", "video/mp4"},         {"m4v", "video/mp4"},        {"webm", "video/webm"},
    {"mov", "video/quicktime"}, {"ogv", "video/ogg"},         {"mkv", "video/x-matroska"}, {"mp3", "audio/mpeg"},
    {"wav", "audio/wav"},       {"ogg", "audio/ogg"},         {"oga", "audio/ogg"},        {"opus", "audio/ogg"},
    {"flac", "audio/flac"},     {"m4a", "audio/mp4"},         {"aac", "audio/aac"},        {"pdf", "application/pdf"},
}};

bool is_regular_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A token from 128 random bits: the letter m and 32 lower-case hex digits.
std::string new_media_token() { return "m" + base::random_hex(16); }

webview_server::WebviewReply text_reply(std::uint16_t status, std::string_view text) {
  return {status, std::string(kTextPlain), std::string(text)};
}

}  // namespace

std::optional<std::string> media_mime_type(std::string_view path) {
  const std::string_view name = last_component(path);
  if (name.empty() || name == "..") return std::nullopt;
  const std::size_t dot = name.rfind('.');
  // No type for a name without a dot, for ".png", where the dot begins the name, or for one ending
  // in a dot. "Clip.MP4" is looked up as "mp4".
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return std::nullopt;
  std::string extension(name.substr(dot + 1));
  if (!base::is_valid_utf8(extension)) return std::nullopt;
  for (char& ch : extension) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  for (const auto& entry : kMimeTypes) {
    if (entry.extension == extension) return std::string(entry.type);
  }
  return std::nullopt;
}

// Works byte by byte, so a character of several bytes becomes several escapes: "é" gives "%C3%A9".
// The name does not select the file; the token does.
std::string encoded_media_name(std::string_view path) {
  const std::string_view name = last_component(path);
  if (!base::is_valid_utf8(name)) return "media";
  std::string out;
  for (const char ch : name) {
    const auto byte = static_cast<unsigned char>(ch);
    const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                       byte == '-' || byte == '.' || byte == '_' || byte == '~';
    if (plain) out += ch;
    else out += fmt::format("%{:02X}", byte);
  }
  return out;
}

std::string chat_files_folder(const AppState& state) { return join_path(join_path(state.data_dir, "chats"), "files"); }

Result<std::string> media_url(AppState& state, std::string_view path) {
  const auto roots = workspace_roots(state);
  const std::string chat_folder = chat_files_folder(state);
  std::string resolved;
  std::string root;
  // Chat attachments come first, so they can be shown with no workspace open. This look-up accepts
  // regular files alone, which is why the other branch makes that check itself.
  if (auto chat_file = resolve_file_inside(chat_folder, path)) {
    resolved = *chat_file;
    // The root must be canonical like `resolved`, or the containment test in serve_media would
    // fail.
    root = base::real_path(chat_folder).value_or(chat_folder);
  } else {
    if (!roots) return std::unexpected(AppError::no_workspace());
    resolved = TRY(resolve_in_workspace(*roots, path));
    root = containing_root(*roots, resolved).value_or(resolved);
    if (!is_regular_file(resolved)) {
      return std::unexpected(AppError::invalid_input(fmt::format("{} is not a file", path)));
    }
  }
  // Tests the canonical path, so a link is judged by the name of its target.
  if (!media_mime_type(resolved)) {
    return std::unexpected(AppError::invalid_input(
        fmt::format("{} is not an image, a video, a sound file or a PDF", base::lossy_utf8(resolved))));
  }
  std::uint16_t port = 0;
  {
    // Held across the start, so two callers at once cannot start two servers. After a failure the
    // port stays unset and the next call tries again.
    std::lock_guard guard(state.media.port_lock);
    if (!state.media.port) {
      // The handler shares ownership of the registry rather than holding a reference to `state`.
      std::shared_ptr<MediaRegistry> registry = state.media.registry;
      auto handler = std::make_shared<const webview_server::WebviewHandler>(
          [registry](std::string_view label, std::string_view) { return serve_media(*registry, label); });
      auto started = webview_server::webview_server_start(handler, webview_server::WebviewMode::CrossOrigin);
      if (!started) return std::unexpected(started.error());
      state.media.port = *started;
    }
    port = *state.media.port;
  }
  std::string token;
  {
    std::lock_guard guard(state.media.registrations_lock);
    auto& list = state.media.registrations;
    // A path registered before keeps its token, so its address stays the same.
    for (const auto& [registered, registered_token] : list) {
      if (registered == resolved) token = registered_token;
    }
    if (token.empty()) {
      token = new_media_token();
      std::lock_guard registry_guard(state.media.registry->lock);
      // At the cap the oldest registration leaves both the list and the registry, and its address
      // then answers 404. Using a path again does not move it back in age.
      if (list.size() >= kMediaRegistrationCap) {
        state.media.registry->entries.erase(list.front().second);
        list.erase(list.begin());
      }
      state.media.registry->entries[token] = MediaEntry{resolved, root};
      list.emplace_back(resolved, token);
    }
  }
  return fmt::format("http://{}.localhost:{}/{}", token, port, encoded_media_name(resolved));
}

webview_server::WebviewReply serve_media(MediaRegistry& registry, std::string_view token) {
  MediaEntry entry;
  {
    std::lock_guard guard(registry.lock);
    auto found = registry.entries.find(std::string(token));
    if (found == registry.entries.end()) return text_reply(404, "no such file");
    // Copied so that the lock is not held while the file is opened.
    entry = found->second;
  }
  // The file is opened beneath its folder's descriptor with no link followed, so a link put in its
  // place meanwhile (or in place of a folder on its way) is not followed out; the descriptor opened
  // here is the one the server reads.
  if (!path_is_within(entry.path, entry.root)) return text_reply(404, "not found");
  std::string relative;
  // Drops the root and its separator: "/w/img/a.png" under "/w" gives "img/a.png". For the root
  // "/" one byte is enough.
  if (entry.path.size() > entry.root.size()) relative = entry.path.substr(entry.root == "/" ? 1 : entry.root.size() + 1);
  base::UniqueFd root(::open(entry.root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!root) return text_reply(404, "not found");
  auto file = std::make_shared<base::UniqueFd>();
  struct stat info {};
  // O_NONBLOCK keeps a FIFO put in the file's place from stalling the open. Type and size are read
  // from the opened descriptor, so they describe the very file that is sent.
  if (base::open_beneath(root.get(), relative, O_RDONLY | O_NOCTTY | O_NONBLOCK, 0, *file) != 0 ||
      ::fstat(file->get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return text_reply(404, "not found");
  }
  // The shared pointer keeps the descriptor open for as long as the reply holds it.
  return {200, media_mime_type(entry.path).value_or("application/octet-stream"),
          webview_server::WebviewFileBody{entry.path, static_cast<std::uint64_t>(info.st_size), true, std::move(file)}};
}

void forget_workspace_media(AppState& state) {
  // Uses the same fallback as media_url, so the roots compare equal even when the folder could not
  // be resolved.
  const std::string chat_root = base::real_path(chat_files_folder(state)).value_or(chat_files_folder(state));
  std::lock_guard guard(state.media.registrations_lock);
  std::lock_guard registry_guard(state.media.registry->lock);
  auto& list = state.media.registrations;
  auto& entries = state.media.registry->entries;
  // An entry is kept when its root is the chat folder. Others, and those whose token the registry
  // no longer knows, leave both containers under the two locks. The server keeps running, so the
  // remaining addresses stay valid.
  std::erase_if(list, [&](const auto& pair) {
    auto found = entries.find(pair.second);
    if (found != entries.end() && found->second.root == chat_root) return false;
    entries.erase(pair.second);
    return true;
  });
}

}  // namespace zolt::workspace
