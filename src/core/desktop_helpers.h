// Small process and desktop helpers: finding programs, opening paths, native message boxes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace zolt::core {

// The first folder holding an executable regular file `name` (an absolute name is tested as it
// is). Empty and relative folders are skipped, so nothing is ever taken from the current folder.
std::optional<std::string> find_program(std::string_view name, const std::vector<std::string>& folders);

// find_program over the entries of PATH; nothing when PATH is unset.
std::optional<std::string> find_on_path(std::string_view name);

// Opens a folder (a file's own folder) with the desktop's default application; does not wait.
Result<void> xdg_open_path(const std::string& path);

enum class DialogOutcome { NotStarted, Succeeded, Failed };

// Runs a dialog program with the cleaned environment and waits for it.
DialogOutcome run_dialog_program(const std::string& program, const std::vector<std::string>& args);

enum class MessageKind { Error, Question };

// Prints the text to standard error, then shows it with zenity (kdialog when zenity cannot start).
// A question answers true only when the user said yes.
bool show_message_dialog(const std::string& text, MessageKind kind);

}  // namespace zolt::core
