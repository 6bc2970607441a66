// Media files for the interface: registering a file under an unguessable token on the loopback media
// server and serving it from there.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/app_state.h"
#include "webview_server/webview_server.h"

namespace zolt::workspace {

inline constexpr std::size_t kMediaRegistrationCap = 4096;

// The media type of a file by its extension, or nothing for files that are not media.
std::optional<std::string> media_mime_type(std::string_view path);

// The file name as it appears in a media address: percent-encoded, "media" when not UTF-8.
std::string encoded_media_name(std::string_view path);

// The chat attachments folder under the data directory.
std::string chat_files_folder(const AppState& state);

// Registers the file and answers its address "http://TOKEN.localhost:PORT/NAME".
Result<std::string> media_url(AppState& state, std::string_view path);

// Answers one request for `token`. The file is opened beneath its registered folder with no link
// followed on the way, and the server streams that very descriptor.
webview_server::WebviewReply serve_media(MediaRegistry& registry, std::string_view token);

// Drops the registrations of workspace files (chat attachments stay), so their addresses stop working.
void forget_workspace_media(AppState& state);

}  // namespace zolt::workspace
