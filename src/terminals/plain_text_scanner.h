// Follows where the screen's parser stands in the output (text, escape, control sequence, string) and
// the few settings that change how plain text is drawn, so that the screen model can put runs of
// printable ASCII into its grid itself instead of handing libvterm one character at a time. Where the
// scanner cannot be sure libvterm reads text as text, it says so and the model leaves it to libvterm.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zolt::terminals {

class PlainTextScanner {
 public:
  struct Run {
    std::size_t start = std::string_view::npos;  // npos: no run before the end
    std::size_t end = std::string_view::npos;
  };

  // Reads `bytes` from `from` up to the next run of printable ASCII that the parser takes as text, and
  // answers it; the bytes before the run have been read, the run itself leaves the state as it is.
  Run next_run(std::string_view bytes, std::size_t from);

  // Where the printable ASCII that starts at `at` ends.
  static std::size_t printable_end(std::string_view bytes, std::size_t at);

  // Whether printable ASCII is drawn plainly on a screen of `rows` rows: one cell per character, left
  // to right, wrapping at the right edge, scrolling the whole screen: no insert mode, autowrap on, no
  // origin mode, no left and right margins, no scroll region, ASCII in the G0 set that is in use, no
  // double-width lines.
  bool plain(int rows) const;
  // The protection (DECSCA) that drawn characters carry.
  bool protected_pen() const { return m_protected; }
  // Goes up with every erase of the scrollback (CSI 3 J) and full reset.
  std::uint32_t scrollback_erases() const { return m_scrollback_erases; }
  bool origin_mode() const { return m_origin; }
  // The screen now has `rows` rows: libvterm cuts a scroll region's bottom to the screen.
  void resized(int rows);

 private:
  enum class State : std::uint8_t { Ground, Escape, EscapeIntermediate, Csi, String, ForeignString, Unknown };
  void read(unsigned char byte);
  void escape_final(unsigned char byte);
  void escape_intermediate_final(unsigned char byte);
  void csi_final(unsigned char byte);
  void set_modes(bool private_modes, bool on);
  void reset(bool hard);

  State m_state = State::Ground;
  std::string m_params;         // parameter bytes of the control sequence being read
  std::string m_intermediates;  // its intermediate bytes, or the escape's
  bool m_overflow = false;
  bool m_insert = false;
  bool m_autowrap = true;
  bool m_origin = false;
  bool m_side_margins = false;
  int m_region_top = 0;     // as the program gave it (0: none)
  int m_region_bottom = 0;  // 0: the screen's bottom
  bool m_g0_ascii = true;
  int m_shift = 0;  // the set shifted into GL
  bool m_double_lines = false;
  bool m_protected = false;
  int m_rows = 0;  // the screen's rows once known
  std::uint32_t m_scrollback_erases = 0;
};

}  // namespace zolt::terminals
