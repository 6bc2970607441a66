// Handing one user message with its attachments to a chat session, in the form its engine takes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "chat/chat_attachments.h"
#include "core/app_state.h"

namespace zolt::chat {

// The folder Codex image files are written to: "chats/images" in the data directory.
std::string chat_images_dir(const std::string& data_dir);

// Refuses a message without text (before anything else is looked at).
Result<void> check_message_text(const std::string& text);

// Sends `text` to session `id`: PDFs (Claude Code only) first, then the images, then the text. A
// message that does not go out leaves no image file behind. Blocking: run it off the event loop.
Result<void> chat_send(AppState& state, std::uint32_t id, std::string text, std::vector<ChatImageArg> images,
                       std::vector<std::string> documents);

}  // namespace zolt::chat
