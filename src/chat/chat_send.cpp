/*
 * Checks one user message, gathers its attachments and hands text and attachments to the chat
 * session. Each step returns its error at once, so the session sees the message only after the
 * text, documents and images have passed. Documents go ahead of images in one list, and the
 * session's agent decides whether an image travels inline or as a file.
 */
#include "chat/chat_send.h"

#include "agent_streams/claude_session.h"
#include "agent_streams/registry.h"
#include "base/app_error.h"
#include "base/code_points.h"
#include "core/chat_files.h"

namespace zolt::chat {

std::string chat_images_dir(const std::string& data_dir) {
  return data_dir + "/chats/images";
}

Result<void> check_message_text(const std::string& text) {
  // White space alone counts as empty, but the text is not changed: "  " is refused, while " hi "
  // goes out as typed.
  if (base::trim_unicode_white_space(text).empty()) {
    return std::unexpected(AppError::invalid_input("the message is empty"));
  }
  return {};
}

Result<void> chat_send(AppState& state, std::uint32_t id, std::string text, std::vector<ChatImageArg> images,
                       std::vector<std::string> documents) {
  TRY(check_message_text(text));
  const auto info = TRY(agent_streams::chat_session_launch_spec(*state.chat_sessions, id));
  std::vector<agent_streams::ChatImage> attachments;
  if (!documents.empty()) {
    if (info.agent_id != "claude") {
      return std::unexpected(
          AppError::invalid_input("only Claude Code takes a PDF as a document; other agents get its pages as images"));
    }
    for (auto& document :
         TRY(read_documents(documents, core::chat_files_folder(state.data_dir), workspace_roots(state)))) {
      attachments.push_back(
          {std::move(document.media_type), std::move(document.data), std::nullopt, std::move(document.name)});
    }
  }
  // Codex reads images from files named on its command line; Claude Code takes them inline.
  const bool files = info.agent_id == "codex";
  // Declared before the conversion so that an early return, also one from the send, drops it
  // without keep() and no image file stays behind.
  WrittenImages written;
  auto converted = TRY(convert_images(std::move(images),
                                      files ? std::optional(chat_images_dir(state.data_dir)) : std::nullopt, written));
  for (auto& image : converted) {
    attachments.push_back({std::move(image.media_type), std::move(image.data), std::move(image.path), std::nullopt});
  }
  TRY(agent_streams::chat_session_send(*state.chat_sessions, id, std::move(text), std::move(attachments)));
  // From here the turn owns the files and removes them when it is done with them.
  written.keep();
  return {};
}

}  // namespace zolt::chat
