// Whether a text pasted into an agent's terminal has arrived in its input area, read back from the
// screen before Enter is pressed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "terminals/screen_text_data.h"

namespace zolt::agents {

// The text now in the agent's input area, or none when no input area is on screen (also for a menu,
// and for an engine without screen signatures).
std::optional<std::string> input_line_after_paste(std::string_view engine, const terminals::ScreenText& screen);

// Whether the input text shows the pasted text: literally (white space ignored on both sides, so
// rewrapped rows still match), in part (a long paste shows only its start or its end), or as the
// agent's "[Pasted text #1 +3 lines]" placeholder with the right number of line feeds.
bool pasted_marker_check(std::string_view input_text, std::string_view pasted_text);

// The text's characters in order, Unicode white space left out.
std::u32string non_space_chars(std::string_view text);

}  // namespace zolt::agents
