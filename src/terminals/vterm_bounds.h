// VtermBounds: keeps libvterm's own state (its scroll margins and the saved cursor) inside the screen
// whatever a program prints and however the pane is resized. libvterm 0.1.4 checks neither and then
// reads and writes past its own line table: a scroll region that a shrink cuts into, a saved cursor
// restored outside a screen that has shrunk since. Its state is opaque, so everything here goes
// through what a program could send it.
#pragma once

#include <string>
#include <string_view>

struct VTerm;

namespace zolt::terminals {

class VtermBounds {
 public:
  // Resizes `vterm` to `rows` x `cols`, first resetting margins the new size would cut into (as a
  // terminal resets them on a shrink). Answers to queries are dropped afterwards, as the screen
  // model drops every answer.
  void resize(VTerm* vterm, int rows, int cols);

  // Feeds output to `vterm`. A restored cursor that lies outside a screen that has shrunk since it was
  // saved is brought back inside, as a terminal clamps it. An escape sequence cut off at the end is
  // held back until the rest arrives, so that a split save or restore is still recognised.
  void write(VTerm* vterm, std::string_view bytes);
  // Whether the start of an escape sequence waits for the rest.
  bool holding() const { return !m_carried.empty(); }

 private:
  void feed(VTerm* vterm, std::string_view bytes);

  // Set by a shrink and cleared by the next save: only then can a restore land outside.
  bool m_saved_cursor_may_be_outside = false;
  std::string m_carried;
};

}  // namespace zolt::terminals
