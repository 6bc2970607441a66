#include "composer/typing.h"

#include <chrono>
#include <thread>

#include "agents/paste_check.h"
#include "agents/screen_reading.h"
#include "base/app_error.h"
#include "base/code_points.h"
#include "base/time.h"
#include "terminals/control.h"
#include "terminals/screen_text.h"

namespace zolt::composer {

namespace {

PasteOutcome refused(std::string message) {
  return {PasteOutcome::Kind::Refused, std::move(message)};
}

PasteOutcome failed(std::string message) {
  return {PasteOutcome::Kind::Failed, std::move(message)};
}

void sleep_ms(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The line's words joined by single spaces, cut to 40 characters.
std::string preview(std::string_view line) {
  std::string words;
  bool gap = false;
  for (const auto& character : base::code_points(line)) {
    if (base::is_unicode_white_space(character.value)) {
      gap = !words.empty();
      continue;
    }
    if (gap) words += ' ';
    gap = false;
    words += character.bytes;
  }
  std::string cut;
  std::size_t count = 0;
  for (const auto& character : base::code_points(words)) {
    if (++count > 40) break;
    cut += character.bytes;
  }
  return cut;
}

// The text of the agent's input line, or none when it is not on screen.
std::optional<std::string> input_line(std::string_view engine, const terminals::ScreenText& screen) {
  const auto location = agents::find_input_line(engine, screen.lines);
  if (location.kind != agents::InputLocation::Kind::Input) return std::nullopt;
  return agents::input_line_text(engine, screen, location.first, location.end);
}

PasteOutcome press_enter(terminals::TerminalTable& table, std::uint32_t id) {
  const auto written = terminals::terminal_write_bytes(table, id, "\r");
  if (!written) {
    return failed("the text was pasted but Enter could not be sent (" + app_error_message(written.error()) + ")");
  }
  return {PasteOutcome::Kind::Entered, {}};
}

// Watches the screen until the paste is confirmed (nothing: press Enter) or fails.
std::optional<PasteOutcome> wait_for_paste(terminals::TerminalTable& table, std::uint32_t id, std::string_view engine,
                                           std::string_view text, const PasteTimings& timings) {
  const std::int64_t start = base::monotonic_ms();
  std::optional<std::int64_t> dialog_since;
  while (true) {
    sleep_ms(timings.poll_ms);
    const auto screen = terminals::terminal_screen_lines(table, id);
    if (!screen)
      return failed("the text was pasted but the session could not be read: " + app_error_message(screen.error()));
    if (const auto shown = agents::input_line_after_paste(engine, *screen);
        shown && agents::pasted_marker_check(*shown, text)) {
      return std::nullopt;
    }
    const std::int64_t now = base::monotonic_ms();
    const auto reading = agents::classify_agent_screen(engine, *screen);
    if (reading.screen_class == agents::AgentScreenClass::Dialog ||
        reading.screen_class == agents::AgentScreenClass::Busy) {
      if (!dialog_since) {
        dialog_since = now;
      } else if (now - *dialog_since >= timings.dialog_window_ms) {
        return failed("the screen changed while typing (" + reading.reason +
                      "); the text was pasted but Enter was not pressed");
      }
      continue;
    }
    dialog_since.reset();
    // An input line that stays empty means the paste never arrived: pressing Enter there would submit
    // nothing while the message counted as sent, so it waits for the limit like any unconfirmed paste.
    if (now - start < timings.confirm_limit_ms) continue;
    const auto line = input_line(engine, *screen);
    if (line && !line->empty()) {
      return failed("the input line shows \"" + preview(*line) + "\" instead of the message; Enter was not pressed");
    }
    return failed("the pasted text did not appear in the agent's input line; Enter was not pressed");
  }
}

// Whether the agent's input line was empty before the paste; none when the screen could not tell.
std::optional<bool> input_line_empty(terminals::TerminalTable& table, std::uint32_t id, std::string_view engine) {
  const auto screen = terminals::terminal_screen_lines(table, id);
  if (!screen) return std::nullopt;
  const auto line = input_line(engine, *screen);
  if (!line) return std::nullopt;
  return line->empty();
}

// After a paste that was not submitted, takes what it typed out of the input line again (Ctrl+C, the
// agents' key for clearing a typed line), so the pane is left as it was found instead of holding a
// half-delivered message that blocks every later one. Only on a quiet screen: on a busy agent or a
// dialog the same key would interrupt the work or answer the question. Says how it went.
std::string clear_what_was_typed(terminals::TerminalTable& table, std::uint32_t id, std::string_view engine,
                                 const PasteTimings& timings) {
  const auto screen = terminals::terminal_screen_lines(table, id);
  if (!screen) return {};
  const auto reading = agents::classify_agent_screen(engine, *screen);
  if (reading.screen_class == agents::AgentScreenClass::Dialog ||
      reading.screen_class == agents::AgentScreenClass::Busy) {
    return {};
  }
  // An input line that reads empty got nothing from the paste; a line that cannot be found may be
  // hidden by a long paste shown whole, so it is cleared too.
  if (const auto line = input_line(engine, *screen); line && line->empty()) return {};
  if (!terminals::terminal_write_bytes(table, id, "\x03")) return "; it could not be cleared from the input line";
  const std::int64_t start = base::monotonic_ms();
  while (base::monotonic_ms() - start < timings.confirm_limit_ms) {
    sleep_ms(timings.poll_ms);
    if (input_line_empty(table, id, engine) == true) return "; what was typed has been cleared from the input line";
  }
  return "; it could not be cleared from the input line";
}

}  // namespace

PasteOutcome paste_into_agent(terminals::TerminalTable& table, std::uint32_t id,
                              const std::optional<std::string>& engine, std::string_view text,
                              const PasteTimings& timings) {
  const auto check = terminals::terminal_bracketed_paste_check(table, id, text);
  if (!check) return refused(check.error());
  // Only a line that was empty is cleared after a failed paste: a draft of the user's is theirs.
  const bool was_empty = engine && input_line_empty(table, id, *engine) == true;
  std::string bytes;
  if (*check) bytes += kPasteStart;
  bytes += text;
  if (*check) bytes += kPasteEnd;
  if (const auto written = terminals::terminal_write_bytes(table, id, bytes); !written) {
    return failed("typing the message failed (" + app_error_message(written.error()) +
                  "); part of it may be in the agent's input line");
  }
  if (!engine) {
    sleep_ms(timings.blind_enter_ms);
  } else if (auto outcome = wait_for_paste(table, id, *engine, text, timings)) {
    if (was_empty) outcome->message += clear_what_was_typed(table, id, *engine, timings);
    return std::move(*outcome);
  }
  return press_enter(table, id);
}

}  // namespace zolt::composer
