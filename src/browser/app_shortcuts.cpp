/*
 * Turns a hardware keycode and the held modifiers into a shortcut name, and keeps the set of names
 * that belong to the application. The keycode picks a code name by its position in a table, the
 * code name becomes a short token, and the modifiers go in front in a fixed order. The set is a
 * single object shared by the process and has no lock, so reading and replacing it must stay on
 * one thread. Its entries are stored exactly as given, so they match only when spelled the way
 * shortcut_name spells them.
 */
#include "browser/app_shortcuts.h"

#include <array>

namespace zolt::browser {

namespace {

// X11 hardware keycodes (evdev key number + 8) from 8 up, by place on the keyboard whatever the layout.
constexpr std::uint16_t kFirstKeycode = 8;
// The index is the keycode minus 8: keycode 24 reads entry 16, "KeyQ". An entry added or dropped
// in the middle shifts every key after it. An empty string marks a key that has no name here.
constexpr std::array<std::string_view, 112> kCodeNames = {
    "", "Escape", "Digit1", "Digit2", "Digit3", "Digit4", "Digit5", "Digit6", "Digit7",  // 8-16
    "Digit8", "Digit9", "Digit0", "Minus", "Equal", "Backspace", "Tab",                   // 17-23
    "KeyQ", "KeyW", "KeyE", "KeyR", "KeyT", "KeyY", "KeyU", "KeyI", "KeyO", "KeyP",       // 24-33
    "BracketLeft", "BracketRight", "Enter", "",                                           // 34-37
    "KeyA", "KeyS", "KeyD", "KeyF", "KeyG", "KeyH", "KeyJ", "KeyK", "KeyL",               // 38-46
    "Semicolon", "Quote", "Backquote", "", "Backslash",                                   // 47-51
    "KeyZ", "KeyX", "KeyC", "KeyV", "KeyB", "KeyN", "KeyM", "Comma", "Period", "Slash",   // 52-61
    "", "", "", "Space", "",                                                              // 62-66
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10",                          // 67-76
    "", "", "", "", "", "NumpadSubtract", "", "", "", "NumpadAdd", "", "", "", "Numpad0",  // 77-90
    "", "", "", "", "F11", "F12",                                                         // 91-96
    "", "", "", "", "", "", "", "NumpadEnter", "", "", "", "", "",                        // 97-109
    "Home", "ArrowUp", "PageUp", "ArrowLeft", "ArrowRight", "End", "ArrowDown", "PageDown",  // 110-117
    "Insert", "Delete",                                                                   // 118-119
};

struct Token {
  std::string_view code;
  std::string_view token;
};

// Letters, digits and function keys are missing because shortcut_token derives theirs. NumpadEnter
// shares "enter" with the main key, while NumpadSubtract stays distinct from "-".
constexpr std::array<Token, 27> kTokens = {{
    {"Escape", "escape"},     {"Minus", "-"},           {"Equal", "="},        {"Backspace", "backspace"},
    {"Tab", "tab"},           {"BracketLeft", "["},     {"BracketRight", "]"}, {"Enter", "enter"},
    {"Semicolon", ";"},       {"Quote", "'"},           {"Backquote", "`"},    {"Backslash", "\\"},
    {"Comma", ","},           {"Period", "."},          {"Slash", "/"},        {"Space", "space"},
    {"NumpadSubtract", "numpad_subtract"},              {"NumpadAdd", "numpad_add"},
    {"Numpad0", "numpad0"},   {"NumpadEnter", "enter"}, {"Home", "home"},      {"ArrowUp", "up"},
    {"PageUp", "pageup"},     {"ArrowLeft", "left"},    {"ArrowRight", "right"}, {"End", "end"},
    {"ArrowDown", "down"},
}};

constexpr std::array<Token, 3> kMoreTokens = {{{"PageDown", "pagedown"}, {"Insert", "insert"}, {"Delete", "delete"}}};

// Empty text is refused so that a bare "F" does not pass as a function key.
bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Changes ASCII letters only, so the result does not depend on the locale.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Built on first use, so it does not depend on the initialization order of other globals.
std::unordered_set<std::string>& shortcut_set() {
  static std::unordered_set<std::string> set;
  return set;
}

}  // namespace

std::optional<std::string_view> key_code_name(std::uint16_t keycode) {
  // The lower bound is tested first, since a keycode below 8 would give a negative index. Keycode
  // 119 is the last in range, at index 111.
  if (keycode < kFirstKeycode || static_cast<std::size_t>(keycode - kFirstKeycode) >= kCodeNames.size()) return std::nullopt;
  const auto name = kCodeNames[static_cast<std::size_t>(keycode - kFirstKeycode)];
  if (name.empty()) return std::nullopt;
  return name;
}

// "KeyK" gives "k", "Digit7" gives "7" and "F12" gives "f12"; other names go through the two
// tables. A name found nowhere gives an empty string, which shortcut_name turns into no shortcut.
std::string shortcut_token(std::string_view code_name) {
  if (code_name.starts_with("Key")) return lower(code_name.substr(3));
  if (code_name.starts_with("Digit")) return std::string(code_name.substr(5));
  if (code_name.starts_with("F") && all_digits(code_name.substr(1))) return lower(code_name);
  for (const auto& entry : kTokens) {
    if (entry.code == code_name) return std::string(entry.token);
  }
  for (const auto& entry : kMoreTokens) {
    if (entry.code == code_name) return std::string(entry.token);
  }
  return {};
}

// Keycode 45 with ctrl and shift is "KeyK", hence "ctrl+shift+k".
std::optional<std::string> shortcut_name(std::uint16_t keycode, bool ctrl, bool shift, bool alt) {
  const auto code = key_code_name(keycode);
  if (!code) return std::nullopt;
  const auto token = shortcut_token(*code);
  if (token.empty()) return std::nullopt;
  std::string name;
  if (ctrl) name += "ctrl+";
  if (shift) name += "shift+";
  if (alt) name += "alt+";
  return name + token;
}

const std::unordered_set<std::string>& app_shortcut_set() { return shortcut_set(); }

// Duplicate names collapse. The set object stays the same, so a reference from app_shortcut_set
// remains valid and sees the new names, but iterators into the old contents do not survive.
void replace_app_shortcuts(const std::vector<std::string>& names) {
  shortcut_set() = std::unordered_set<std::string>(names.begin(), names.end());
}

}  // namespace zolt::browser
