// Claude Code stream sessions: starting the process, writing user messages and control requests to it,
// and handling the stream-json messages it prints.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent_streams/registry.h"
#include "agent_streams/session_launch.h"
#include "base/process.h"
#include "base/result.h"
#include "base/unique_fd.h"

namespace zolt::agent_streams {

// Starts the launch's program with stdin, stdout and stderr piped in a process group of its own,
// registers the session under `id` in the state starting, writes the initialize control request and
// starts the session's reader, error reader and writer threads. Answers the session's record. A start
// that fails after registering takes the session out again and kills its process group.
Result<ChatSessionInfo> start_stream_process(ChatSessionRegistry& registry, std::uint32_t id, SessionLaunch launch,
                                             std::optional<ChatListener> listener);

// Hands one user message to session `id`: a line on a Claude Code session's input, or a turn of a
// turn-based session.
Result<void> chat_session_send(ChatSessionRegistry& registry, std::uint32_t id, std::string text,
                               std::vector<ChatImage> attachments);

// Queues one line (ending in "\n") for the agent's input, never waiting on the agent: Terminal "the
// agent is not running" when the process is gone, Terminal "could not write to the agent: {}" when
// the input failed or is full.
Result<void> write_agent_line(ChatSession& session, std::string_view line);

// Writes a user message to a Claude Code session, notes the input time, and moves an idle session to
// working.
Result<void> write_user_message(ChatSession& session, std::string_view text, const std::vector<ChatImage>& attachments);

// The content blocks of a user message: documents (PDF attachments), then images, then the text.
Json user_message_content(std::string_view text, const std::vector<ChatImage>& attachments);

// {"message":{"content":...,"role":"user"},"parent_tool_use_id":null,"session_id":...,"type":"user"}.
Json user_message_event(std::string_view text, const std::vector<ChatImage>& attachments,
                        std::string_view session_id);

// The user message event as one compact line ending in "\n".
std::string user_message_line(std::string_view text, const std::vector<ChatImage>& attachments,
                              std::string_view session_id);

// Sends a control request {"request":...,"request_id":"zolt-N","type":"control_request"} to session `id`
// without waiting for the answer.
Result<void> send_control_request(ChatSessionRegistry& registry, std::uint32_t id, Json request);

// The control request line for `request` under `request_id`, compact, keys in ascending order, "\n" last.
std::string control_request_line(const Json& request, std::string_view request_id);

// Handles one message the agent printed: conversation id, open questions, info and state, then records
// it. `init_request_id` is the id of the session's initialize request (empty for turn-based sessions).
// Answers true when the message completed the session's initialization.
bool handle_stream_message(ChatSessionShared& shared, Json message, std::string_view init_request_id);

// Body of the stderr threads: reads the agent's standard error to its end, decoding it lossily, keeping
// the last meaningful line and recording the first 65,536 bytes as events.
void read_stream_errors(ChatSessionShared& shared, base::UniqueFd stderr_fd);

// Body of the stdout thread of a Claude Code session: hands every line to handle_stream_message, sends
// the initial prompt once the agent has initialized, and ends the session when the output ends.
void read_stream_output(std::shared_ptr<ChatSession> session, base::UniqueFd stdout_fd,
                        std::shared_ptr<ChildHandle> child, std::string init_request_id,
                        std::optional<std::string> initial_prompt, int exit_poll_ms);

// The child's environment: this program's own, then `fixes`, then `entries` (a value sets, none removes).
void apply_agent_environment(base::SpawnOptions& command, const std::vector<EnvEntry>& fixes,
                             const std::vector<EnvEntry>& entries);

// A system failure (a thread that could not start, a program that could not run) as a Terminal error.
AppError terminal_error(std::string_view text);

}  // namespace zolt::agent_streams
