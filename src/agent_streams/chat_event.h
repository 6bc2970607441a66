// ChatEvent and ChatSessionState: what a stream session reports, and the attachments of a user message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "base/json.h"

namespace zolt::agent_streams {

// One byte; the numbers are part of the record (0 starting ... 4 exited).
enum class ChatSessionState : std::uint8_t { Starting = 0, Idle = 1, Working = 2, NeedsAnswer = 3, Exited = 4 };

// One event of a session, in the order the session produced them.
struct ChatEvent {
  // A stream-json message of the agent, or one the program made in the same shape.
  struct Message {
    Json data;
  };
  // A standard-error line of the agent, an output line that is not JSON, or a note of the program.
  struct Stderr {
    std::string text;
  };
  struct State {
    ChatSessionState state = ChatSessionState::Starting;
  };
  // The capabilities the agent reported when it started.
  struct Info {
    Json info;
  };
  // The agent process ended; no code when it was ended by a signal or its status is unknown.
  struct Exit {
    std::optional<std::int32_t> code;
  };

  std::variant<Message, Stderr, State, Info, Exit> value;

  static ChatEvent message(Json data) { return {Message{std::move(data)}}; }
  static ChatEvent stderr_text(std::string text) { return {Stderr{std::move(text)}}; }
  static ChatEvent state_change(ChatSessionState state) { return {State{state}}; }
  static ChatEvent info_value(Json info) { return {Info{std::move(info)}}; }
  static ChatEvent exit(std::optional<std::int32_t> code) { return {Exit{code}}; }

  bool is_message() const { return std::holds_alternative<Message>(value); }
};

// An attachment of a user message: base64 data with its media type ("application/pdf" becomes a
// document block, anything else an image block), the file it came from (Codex turns pass files) and
// its display name.
struct ChatImage {
  std::string media_type;
  std::string data;
  std::optional<std::string> path;
  std::optional<std::string> name;
};

}  // namespace zolt::agent_streams
