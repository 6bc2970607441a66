// Claude Code's conversation transcripts on disk, read only: where they are, whether a conversation
// exists, and the small readers the chat history shares (slash commands, timestamps).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zolt::agents {

// Most of a transcript that is read when looking for a conversation.
inline constexpr std::uint64_t kTranscriptReadLimit = 8 * 1024 * 1024;

enum class ConversationPresence { Yes, No, CannotTell };

// CLAUDE_CONFIG_DIR when set and not empty, else the home folder's ".claude"; nothing without a home.
std::optional<std::string> claude_config_dir();

// The folder's path with every character that is not an ASCII letter or digit replaced by "-".
std::string claude_project_key(std::string_view folder);

// The sub-folders of the projects folder in listing order; nothing when it cannot be listed.
std::optional<std::vector<std::string>> claude_project_dirs(const std::string& projects_dir);

// Whether Claude Code has a transcript of `conversation_id` with at least one user or assistant line.
// The working folder's own project folder is tried first, then every other one. Blocking.
ConversationPresence claude_has_conversation(std::string_view agent_id, std::string_view working_folder,
                                             std::string_view conversation_id);

// A new lower-case version-4 UUID when the agent has a session-id option, else nothing.
std::optional<std::string> fresh_conversation_id(const std::optional<std::string>& session_id_flag);

// "/name args" rebuilt from a message holding <command-name> and <command-args> tags.
std::optional<std::string> slash_command_text(std::string_view text);

// Milliseconds since the epoch of an ISO-8601 UTC time such as 2025-01-31T17:04:05.123Z.
std::optional<std::int64_t> parse_timestamp_ms(std::string_view text);

// The run of ASCII digits at the start of the text.
std::string_view leading_number(std::string_view text);

}  // namespace zolt::agents
