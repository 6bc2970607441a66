/*
 * Brings a message to an agent's terminal, either pasted as it is or stored in a file with a
 * one-line pointer pasted instead. The steps that can fail come before the paste, so the pointer
 * is typed only when the file is written and its path fits on one line.
 */
#include "composer/long_message.h"

#include <fmt/format.h>

#include <algorithm>

#include "composer/agent_folder.h"
#include "composer/agent_folder_file.h"
#include "composer/read_once_file.h"
#include "terminals/terminal_table.h"

namespace zolt::composer {

// Bytes are limited to 1024 + 512 = 1536 and lines to 10 + 6 = 16; as newlines are counted, a text
// with 15 of them still fits and one with 16 does not.
bool message_fits_in_a_paste(std::string_view text) {
  return text.size() <= kPastedMessageBytes &&
         static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) < kPastedMessageLines;
}

std::string long_message_pointer(std::string_view file) {
  return fmt::format(
      "My message is too long to paste here, so it is in the file `{}`: read all of that file and take it as my "
      "message.",
      file);
}

PasteOutcome deliver_into_agent(AppState& state, std::uint32_t session, const std::optional<std::string>& engine,
                                std::int64_t message_id, std::string_view text, const PasteTimings& timings) {
  if (message_fits_in_a_paste(text)) return paste_into_agent(*state.terminals, session, engine, text, timings);
  const auto terminal = terminals::terminal_get(*state.terminals, session);
  // Refused lets record_outcome release the message for another attempt, whereas the Failed
  // outcomes below end it at once.
  if (!terminal) return {PasteOutcome::Kind::Refused, app_error_message(terminal.error())};
  const std::string cwd = terminals::terminal_info(**terminal).cwd;
  const std::string folder = agent_folder(state, session, cwd);
  // Named by message id, so another attempt at the same message uses the same file name.
  const auto written =
      write_agent_folder_file(folder, "composer", fmt::format("message-{}.txt", message_id), std::string(text) + "\n");
  if (!written) {
    return {PasteOutcome::Kind::Failed, "the message is too long to paste and could not be written to a file for "
                                        "the agent (" + app_error_message(written.error()) + "); nothing was typed"};
  }
  // The agent reads a relative path from its own folder; from anywhere else it needs the full one.
  const std::string file = folder == cwd ? *written : folder + "/" + *written;
  // A folder name with control characters would type keys into the agent instead of a path.
  if (std::any_of(file.begin(), file.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
    return {PasteOutcome::Kind::Failed, "the message is too long to paste and the agent's folder cannot be named in "
                                        "one line; nothing was typed"};
  }
  // Takes the path relative to the folder, not the form chosen for the agent.
  remove_once_read(folder, *written);
  return paste_into_agent(*state.terminals, session, engine, long_message_pointer(file), timings);
}

}  // namespace zolt::composer
