/*
 * Joins a channel to a terminal session and builds the text that redraws its screen. Attaching
 * sends the replay and installs the channel under one hold of the output lock, so code that takes
 * this lock to add output runs wholly before or after the switch. The screen lock is taken inside
 * the output lock, and the meta lock only once both are free.
 */
#include "terminals/attach.h"

#include "terminals/output_text.h"

namespace zolt::terminals {

namespace {

// Off yields nothing, so the closing pieces of a replay only switch mouse reporting on; the other
// modes are stated either way.
const char* mouse_piece(MouseMode mode) {
  switch (mode) {
    case MouseMode::Press:
      return "\x1b[?9h";
    case MouseMode::PressRelease:
      return "\x1b[?1000h";
    case MouseMode::ButtonMotion:
      return "\x1b[?1002h";
    case MouseMode::AnyMotion:
      return "\x1b[?1003h";
    case MouseMode::Off:
      break;
  }
  return "";
}

const char* encoding_piece(MouseEncoding encoding) {
  switch (encoding) {
    case MouseEncoding::Utf8:
      return "\x1b[?1005h";
    case MouseEncoding::Sgr:
      return "\x1b[?1006h";
    case MouseEncoding::Default:
      break;
  }
  return "";
}

}  // namespace

std::string terminal_replay(const TerminalOutput& output, const ScreenModel& screen, std::optional<std::size_t> limit) {
  const OutputHistory& history = output.history;
  std::size_t from = 0;
  bool cut = output.trimmed;
  // With a limit of 1000, a history of 1000 is not cut here, while one of 5000 starts at
  // tail_start(1000).
  if (limit && history.size() > *limit && !screen.alternate_screen()) {
    from = history.tail_start(*limit);
    cut = true;
  }
  // An uncut history still holds the sequences that set the current modes, so nothing needs
  // adding.
  if (!cut) return history.text();
  const DecModes& modes = screen.modes();
  std::string replay = "\x1b[0m";
  const std::size_t mark = replay.size();
  history.append_to(replay, from);
  const std::string_view kept = std::string_view(replay).substr(mark);
  // These are the three sequences that enter the alternate screen. The search has to finish before
  // the insert below, which may move the buffer that `kept` points into.
  const bool switch_kept = kept.find("\x1b[?1049h") != std::string_view::npos ||
                           kept.find("\x1b[?1047h") != std::string_view::npos ||
                           kept.find("\x1b[?47h") != std::string_view::npos;
  // The switch goes right after the reset and ahead of the kept output, so that output draws on
  // the alternate screen.
  if (screen.alternate_screen() && !switch_kept) replay.insert(mark, "\x1b[?1049h");
  // Modes follow the history because the kept text may set older ones on its way.
  replay += modes.application_keypad ? "\x1b=" : "\x1b>";
  replay += modes.application_cursor_keys ? "\x1b[?1h" : "\x1b[?1l";
  replay += modes.bracketed_paste ? "\x1b[?2004h" : "\x1b[?2004l";
  replay += mouse_piece(modes.mouse);
  replay += encoding_piece(modes.mouse_encoding);
  replay += screen.cursor_visible() ? "\x1b[?25h" : "\x1b[?25l";
  return replay;
}

Result<Json> terminal_attach(TerminalTable& table, std::uint32_t id, TerminalEventSink sink,
                             std::optional<std::size_t> replay_limit) {
  const auto session = TRY(terminal_get(table, id));
  {
    std::lock_guard output_lock(session->output_lock);
    std::string replay;
    {
      std::lock_guard screen_lock(session->screen_lock);
      replay = terminal_replay(session->output, session->screen, replay_limit);
    }
    // The replay goes out before the sink is moved into the session, so live output cannot
    // overtake it.
    if (!replay.empty()) send_terminal_event(sink, TerminalEvent::make_replay(std::move(replay)));
    session->output.channel = std::move(sink);
    session->pace->set_watched_live(true);
  }
  TerminalInfo meta;
  {
    std::lock_guard lock(session->meta_lock);
    meta = session->meta;
  }
  Json answer = Json::object();
  answer["meta"] = terminal_info_json(meta);
  // Stays empty because the replay has already gone through the sink.
  answer["replay"] = "";
  return answer;
}

Result<void> terminal_detach(TerminalTable& table, std::uint32_t id) {
  const auto session = TRY(terminal_get(table, id));
  std::lock_guard lock(session->output_lock);
  session->output.channel.reset();
  // An observer still counts as watching, so the pace drops back only when neither is left.
  session->pace->set_watched_live(session->output.observer.has_value());
  return {};
}

Result<std::string> terminal_snapshot(TerminalTable& table, std::uint32_t id) {
  const auto session = TRY(terminal_get(table, id));
  std::lock_guard lock(session->output_lock);
  return session->output.history.text();
}

}  // namespace zolt::terminals
