// File and message dialogs. The window layer installs the real GTK dialogs at start-up; without a
// window (tests, the zolt-invoke tool) every dialog answers as if the user cancelled it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zolt::platform {

struct FileFilter {
  std::string name;                     // "Markdown"
  std::vector<std::string> extensions;  // {"md", "markdown"}
};

struct SaveDialogRequest {
  std::string title;
  std::string default_name;
  std::vector<FileFilter> filters;
  // The folder the dialog starts in; the dialog's own choice when empty.
  std::string folder;
};

struct OpenDialogRequest {
  std::string title;
  bool folders = false;
  bool multiple = false;
  std::vector<FileFilter> filters;
};

enum class MessageLevel { Info, Warning, Error };

struct MessageDialogRequest {
  std::string title;
  std::string message;
  MessageLevel level = MessageLevel::Info;
  // Empty: one OK button. Otherwise the button labels; the answer is the index chosen.
  std::vector<std::string> buttons;
};

struct DialogProvider {
  // The chosen path, or nothing when cancelled.
  std::function<std::optional<std::string>(const SaveDialogRequest&)> save_file;
  // The chosen paths (empty when cancelled).
  std::function<std::vector<std::string>(const OpenDialogRequest&)> open_files;
  // The index of the button pressed, or nothing when the dialog was closed.
  std::function<std::optional<int>(const MessageDialogRequest&)> message;
};

// Installs the dialogs to use (any thread may ask; providers post to the GUI thread themselves).
void set_dialog_provider(DialogProvider provider);

std::optional<std::string> save_file_dialog(const SaveDialogRequest& request);
std::vector<std::string> open_file_dialog(const OpenDialogRequest& request);
std::optional<int> message_dialog(const MessageDialogRequest& request);

}  // namespace zolt::platform
