// Follows the terminal modes the screen emulator does not expose (keypad, cursor keys, bracketed paste,
// mouse reporting and encoding) by reading the same output it is fed, sequences cut anywhere included.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zolt::terminals {

enum class MouseMode : std::uint8_t { Off, Press, PressRelease, ButtonMotion, AnyMotion };
enum class MouseEncoding : std::uint8_t { Default, Utf8, Sgr };

struct DecModes {
  bool application_keypad = false;
  bool application_cursor_keys = false;
  bool bracketed_paste = false;
  MouseMode mouse = MouseMode::Off;
  MouseEncoding mouse_encoding = MouseEncoding::Default;
  bool operator==(const DecModes&) const = default;
};

class DecModeTracker {
 public:
  void feed(std::string_view bytes);
  const DecModes& modes() const { return m_modes; }

 private:
  enum class State : std::uint8_t { Ground, Escape, Csi };
  void finish_csi(char final_byte);
  void set_private_mode(unsigned mode, bool on);

  DecModes m_modes;
  State m_state = State::Ground;
  std::string m_params;  // parameter and intermediate bytes of the sequence being read
  bool m_overflow = false;
};

}  // namespace zolt::terminals
