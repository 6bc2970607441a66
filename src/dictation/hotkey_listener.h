// The global dictation hotkey on X11: raw key events of the whole display through XInput 2.1 (libX11
// and libXi loaded at run time), turned into chord-pressed and let-go calls.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zolt::dictation {

// Why the listener is not started, as the dictation log line; nothing when it may start. Reads
// ZOLT_NO_HOTKEY, XDG_SESSION_TYPE, WAYLAND_DISPLAY and DISPLAY through `env`.
std::optional<std::string> hotkey_refusal(const std::function<const char*(const char*)>& env);

// True once the listener has selected key events on a display.
bool hotkey_available();

using ChordCallback = std::function<void(bool pressed)>;
using HotkeyLog = std::function<void(std::string_view line)>;

// The body of the thread "zolt-hotkey": returns only when it cannot listen (after one log line).
void hotkey_listen(const ChordCallback& on_chord, const HotkeyLog& log);

// Starts "zolt-hotkey" unless hotkey_refusal() says why not (that line is logged instead).
void start_hotkey(ChordCallback on_chord, HotkeyLog log);

}  // namespace zolt::dictation
