#include "terminals/dec_modes.h"

#include <charconv>
#include <cstring>

namespace zolt::terminals {

namespace {

// Longer parameter strings are no mode settings a program sends; they are read to their end and ignored.
constexpr std::size_t kMaxParams = 128;

}  // namespace

void DecModeTracker::feed(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    if (m_state == State::Ground) {
      // Text between sequences changes no mode: straight on to the next ESC.
      const void* esc = std::memchr(bytes.data() + at, 0x1b, bytes.size() - at);
      if (!esc) return;
      at = static_cast<std::size_t>(static_cast<const char*>(esc) - bytes.data());
    }
    const char c = bytes[at];
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0x1b) {
      // ESC starts a new sequence wherever it comes, also inside an unfinished one.
      m_state = State::Escape;
      continue;
    }
    switch (m_state) {
      case State::Ground:
        break;
      case State::Escape:
        m_state = State::Ground;
        if (c == '[') {
          m_state = State::Csi;
          m_params.clear();
          m_overflow = false;
        } else if (c == '=') {
          m_modes.application_keypad = true;
        } else if (c == '>') {
          m_modes.application_keypad = false;
        } else if (c == 'c') {
          m_modes = DecModes{};  // full reset
        }
        break;
      case State::Csi:
        if (byte >= 0x40 && byte <= 0x7E) {
          m_state = State::Ground;
          if (!m_overflow) finish_csi(c);
        } else if (byte >= 0x20 && byte <= 0x3F) {
          if (m_params.size() < kMaxParams) {
            m_params += c;
          } else {
            m_overflow = true;
          }
        } else if (byte == 0x18 || byte == 0x1A) {
          m_state = State::Ground;  // CAN and SUB cancel a sequence
        }
        // Other control bytes inside a sequence are executed by terminals without ending it.
        break;
    }
  }
}

void DecModeTracker::finish_csi(char final_byte) {
  if (final_byte == 'p' && m_params == "!") {
    // Soft reset puts the keys back to normal.
    m_modes.application_cursor_keys = false;
    m_modes.application_keypad = false;
    return;
  }
  if ((final_byte != 'h' && final_byte != 'l') || m_params.empty() || m_params.front() != '?') return;
  const bool on = final_byte == 'h';
  std::string_view rest(m_params);
  rest.remove_prefix(1);
  while (true) {
    const std::size_t semi = rest.find(';');
    const std::string_view item = rest.substr(0, semi);
    unsigned mode = 0;
    const auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), mode);
    if (error == std::errc() && end == item.data() + item.size()) set_private_mode(mode, on);
    if (semi == std::string_view::npos) break;
    rest.remove_prefix(semi + 1);
  }
}

void DecModeTracker::set_private_mode(unsigned mode, bool on) {
  const auto mouse = [&](MouseMode value) { m_modes.mouse = on ? value : MouseMode::Off; };
  switch (mode) {
    case 1:
      m_modes.application_cursor_keys = on;
      break;
    case 66:
      m_modes.application_keypad = on;
      break;
    case 2004:
      m_modes.bracketed_paste = on;
      break;
    case 9:
      mouse(MouseMode::Press);
      break;
    case 1000:
      mouse(MouseMode::PressRelease);
      break;
    case 1002:
      mouse(MouseMode::ButtonMotion);
      break;
    case 1003:
      mouse(MouseMode::AnyMotion);
      break;
    case 1005:
      m_modes.mouse_encoding = on ? MouseEncoding::Utf8 : MouseEncoding::Default;
      break;
    case 1006:
      m_modes.mouse_encoding = on ? MouseEncoding::Sgr : MouseEncoding::Default;
      break;
    default:
      break;
  }
}

}  // namespace zolt::terminals
