// Reading an agent terminal's screen: whether the agent waits at an empty prompt, holds typed text,
// asks a question, works, or shows nothing recognisable; and where its input line is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "terminals/screen_text_data.h"

namespace zolt::agents {

enum class AgentScreenClass { Prompt, Typed, Dialog, Busy, Unknown };

// "prompt", "typed", "dialog", "busy" or "unknown".
std::string_view agent_screen_class_name(AgentScreenClass screen_class);

struct ScreenReading {
  std::string reason;  // a short sentence naming what was seen
  AgentScreenClass screen_class = AgentScreenClass::Unknown;
};

// Where the agent's input is on screen. `first` and `end` (exclusive) are the rows of an input area;
// for a selection, `first` is the row of the selected menu option.
struct InputLocation {
  enum class Kind { Input, Selection, Absent, Unsupported };
  Kind kind = Kind::Absent;
  std::size_t first = 0;
  std::size_t end = 0;
};

// Classifies the screen for the engine ("claude", "codex"; any other id, or "shell", has no screen
// signatures and reads as unknown). Pure: reads nothing but its arguments.
ScreenReading classify_agent_screen(std::string_view engine, const terminals::ScreenText& screen);

InputLocation find_input_line(std::string_view engine, const std::vector<std::string>& lines);

// The text typed in the input area from row `first` to row `end` (exclusive), possibly empty.
std::string input_line_text(std::string_view engine, const terminals::ScreenText& screen, std::size_t first,
                            std::size_t end);

// The rows' text with the prompt glyph of the first row removed; faint text is left out.
std::string join_screen_lines(const terminals::ScreenText& screen, std::size_t first, std::size_t end);

// A row of at least 20 box-drawing horizontal lines (U+2500, U+2501) once trimmed.
bool is_rule_line(std::string_view row);

// The text on one line, runs of white space as one space, cut to 40 characters with "…".
std::string screen_snippet(std::string_view text);

}  // namespace zolt::agents
