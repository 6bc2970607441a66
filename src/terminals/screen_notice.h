// Tells the page once that a terminal screen it read has moved on, so that panes showing the back
// end's screen ask for it only then instead of a few times a second.
#pragma once

#include <cstdint>
#include <utility>

namespace zolt::terminals {

// The page's light screens read a screen (`terminal_screens`), which arms the notice with the version
// they now have; the first change past it sends one "terminal-screen" event with the terminal's id
// and disarms, until the next read. A screen that changes all the time costs one event per read, an
// unchanged one none. Guarded by the session's screen lock.
class ScreenNotice {
 public:
  void arm(std::uint64_t version) {
    m_armed = true;
    m_version = version;
  }
  // True once when the screen is past the version it was armed with.
  bool due(std::uint64_t version) {
    if (!m_armed || version == m_version) return false;
    m_armed = false;
    return true;
  }
  // True once when armed at all: the terminal goes away, and whoever reads it should learn so.
  bool take() { return std::exchange(m_armed, false); }

 private:
  bool m_armed = false;
  std::uint64_t m_version = 0;
};

// Sends "terminal-screen" with the id. Call it without holding the screen lock.
void send_screen_notice(std::uint32_t id);

}  // namespace zolt::terminals
