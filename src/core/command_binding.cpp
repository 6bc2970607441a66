/*
 * Builds the answers for calls that fail on their arguments, state or body, and turns exceptions
 * into such an answer.
 */
#include "core/command_binding.h"

namespace zolt::core {

// Wraps the other texts as its detail: a missing `id` gives "invalid args `id` for command
// `bookmark_rename`: command bookmark_rename missing required key id".
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view detail) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, detail);
}

std::string missing_key_text(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

std::string bytes_payload_text(std::string_view command, std::string_view key) {
  return fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command, key);
}

std::string missing_state_text(std::string_view command) {
  return fmt::format("state not managed for field `state` on command `{}`: no application state is registered yet",
                     command);
}

Json background_failure(std::string_view what) {
  return error_to_json(AppError::internal(fmt::format("background task failed: {}", what)));
}

// The second handler catches thrown values not derived from std::exception, so these are answered
// too instead of reaching the caller.
CommandEntry guard_entry(CommandEntry entry) {
  return [entry = std::move(entry)](platform::Invoke& invoke, const CommandContext& context) {
    try {
      entry(invoke, context);
    } catch (const std::exception& error) {
      invoke.responder.reject(background_failure(error.what()));
    } catch (...) {
      invoke.responder.reject(background_failure("unknown error"));
    }
  };
}

}  // namespace zolt::core
