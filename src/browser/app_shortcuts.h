// Application shortcuts pressed inside a pane go to the interface instead of the page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace zolt::browser {

// The code name of an X11 hardware keycode ("KeyK", "Digit7", "F12", ...), or nothing.
std::optional<std::string_view> key_code_name(std::uint16_t keycode);
// The shortcut token of a code name ("k", "7", "f12", "enter", ...).
std::string shortcut_token(std::string_view code_name);
// "ctrl+", "shift+", "alt+" in that order for the modifiers held, then the token; nothing for a key
// without a code name.
std::optional<std::string> shortcut_name(std::uint16_t keycode, bool ctrl, bool shift, bool alt);

// The set on the GTK main thread; replaced as a whole.
const std::unordered_set<std::string>& app_shortcut_set();
void replace_app_shortcuts(const std::vector<std::string>& names);

}  // namespace zolt::browser
