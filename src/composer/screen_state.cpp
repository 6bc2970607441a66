/*
 * Turns a terminal's screen lines into a state word and a reason: the session's agent id selects
 * how the classifier reads the lines, and the resulting class is renamed where the composer's word
 * differs.
 */
#include "composer/screen_state.h"

#include "agents/screen_reading.h"
#include "terminals/screen_text.h"

namespace zolt::composer {

namespace {

// The reader calls an input line that already holds text "typed"; the composer says "draft".
std::string screen_state_word(agents::AgentScreenClass screen_class) {
  if (screen_class == agents::AgentScreenClass::Typed) return "draft";
  return std::string(agents::agent_screen_class_name(screen_class));
}

}  // namespace

Json agent_screen_state_to_json(const AgentScreenState& screen) {
  return Json{{"state", screen.state}, {"reason", screen.reason}};
}

Result<AgentScreen> agent_screen_state(terminals::TerminalTable& table, std::uint32_t id) {
  const auto session = TRY(terminals::terminal_get(table, id));
  std::optional<std::string> engine;
  bool running = false;
  {
    // Agent id and running flag are copied under one lock, so they match each other; it is
    // released before the screen is read, so the lines may be slightly newer.
    std::lock_guard lock(session->meta_lock);
    engine = session->meta.agent_id;
    running = session->meta.running;
  }
  const auto lines = TRY(terminals::terminal_screen_lines(table, id));
  const auto reading = agents::classify_agent_screen(engine.value_or("shell"), lines);
  return AgentScreen{{screen_state_word(reading.screen_class), reading.reason}, std::move(engine), running};
}

}  // namespace zolt::composer
