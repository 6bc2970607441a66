// The screen of one terminal: libvterm's grid of cells (no scrollback) plus our tracker of the modes it
// does not expose. Not thread-safe: the session's screen lock guards it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "terminals/dec_modes.h"

struct VTerm;
struct VTermScreen;

namespace zolt::terminals {

struct ScreenCell {
  std::string text;          // UTF-8; empty for a cell never written (or erased)
  bool second_half = false;  // the right half of a wide character
  bool italic = false;       // stands for faint (see ScreenRewriter)
};

class ScreenModel {
 public:
  ScreenModel(std::uint16_t rows, std::uint16_t cols);
  ~ScreenModel();
  ScreenModel(const ScreenModel&) = delete;
  ScreenModel& operator=(const ScreenModel&) = delete;

  // Feeds output (already rewritten for the screen).
  void feed(std::string_view bytes);
  // Resizes both the main and the alternate screen.
  void resize(std::uint16_t rows, std::uint16_t cols);

  std::uint16_t rows() const { return m_rows; }
  std::uint16_t cols() const { return m_cols; }
  // The cell of the active buffer (the alternate one while the program uses it).
  ScreenCell cell(int row, int col) const;
  int cursor_row() const;
  int cursor_col() const;

  bool alternate_screen() const { return m_alternate; }
  bool cursor_visible() const { return m_cursor_visible; }
  const DecModes& modes() const { return m_tracker.modes(); }

 // libvterm's property callback (`value` is a VTermValue).
  static int on_termprop(int prop, void* value, void* user);

 private:
  VTerm* m_vterm = nullptr;
  VTermScreen* m_screen = nullptr;
  std::uint16_t m_rows;
  std::uint16_t m_cols;
  bool m_alternate = false;
  bool m_cursor_visible = true;
  DecModeTracker m_tracker;
};

}  // namespace zolt::terminals
