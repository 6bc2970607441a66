// Pruning old chat attachments: folders in "<data>/chats/files" untouched for more than 30 days go.
#pragma once

#include <time.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zolt::core {

// Removes the entries of `folder` older than 30 days (to the nanosecond) that are folders, or links
// to folders (the link itself is removed, never what it points at); plain files stay. Nothing below
// the folder is ever followed through a link. Answers how many entries were removed.
// `now` is the wall-clock time (the current one when not given).
std::size_t prune_chat_files(const std::string& folder, std::optional<timespec> now = std::nullopt);

// The chat-files folder of a data directory.
std::string chat_files_folder(const std::string& data_dir);

// The chat-files folder made ready for Claude Code to read (made when missing, kept private); nothing
// for other agents or when the folder cannot be made.
std::optional<std::string> chat_files_folder_for_agent(const std::string& data_dir, std::string_view agent_id);

// The arguments that open the chat-files folder to an agent: "--add-dir={folder}" for Claude Code (the
// folder is made when missing), nothing for other agents or when the folder cannot be made.
std::vector<std::string> chat_add_dir_args(const std::string& data_dir, std::string_view agent_id);

}  // namespace zolt::core
