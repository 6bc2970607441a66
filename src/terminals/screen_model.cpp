#include "terminals/screen_model.h"

#include "base/unicode.h"

#include <vterm.h>

#include <stdexcept>

namespace zolt::terminals {

namespace {

using base::append_utf8;

int termprop_callback(VTermProp prop, VTermValue* value, void* user) {
  return ScreenModel::on_termprop(static_cast<int>(prop), value, user);
}

// Answers to the program's queries are the interface's job; the model drops what libvterm would send.
void drop_output(const char*, size_t, void*) {}

}  // namespace

int ScreenModel::on_termprop(int prop, void* value, void* user) {
  auto* self = static_cast<ScreenModel*>(user);
  const auto* typed = static_cast<const VTermValue*>(value);
  if (prop == VTERM_PROP_ALTSCREEN) self->m_alternate = typed->boolean != 0;
  if (prop == VTERM_PROP_CURSORVISIBLE) self->m_cursor_visible = typed->boolean != 0;
  return 1;
}

ScreenModel::ScreenModel(std::uint16_t rows, std::uint16_t cols) : m_rows(rows), m_cols(cols) {
  m_vterm = vterm_new(rows, cols);
  if (!m_vterm) throw std::bad_alloc();
  vterm_set_utf8(m_vterm, 1);
  vterm_output_set_callback(m_vterm, &drop_output, nullptr);
  m_screen = vterm_obtain_screen(m_vterm);
  static const VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks c{};
    c.settermprop = &termprop_callback;
    return c;
  }();
  vterm_screen_set_callbacks(m_screen, &callbacks, this);
  vterm_screen_enable_altscreen(m_screen, 1);
  vterm_screen_reset(m_screen, 1);
}

ScreenModel::~ScreenModel() {
  if (m_vterm) vterm_free(m_vterm);
}

void ScreenModel::feed(std::string_view bytes) {
  m_tracker.feed(bytes);
  if (!bytes.empty()) vterm_input_write(m_vterm, bytes.data(), bytes.size());
}

void ScreenModel::resize(std::uint16_t rows, std::uint16_t cols) {
  m_rows = rows;
  m_cols = cols;
  vterm_set_size(m_vterm, rows, cols);
}

ScreenCell ScreenModel::cell(int row, int col) const {
  ScreenCell out;
  VTermScreenCell raw{};
  if (!vterm_screen_get_cell(m_screen, VTermPos{row, col}, &raw)) return out;
  if (raw.chars[0] == static_cast<std::uint32_t>(-1)) {
    out.second_half = true;
    return out;
  }
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && raw.chars[i] != 0; ++i) append_utf8(out.text, raw.chars[i]);
  out.italic = raw.attrs.italic != 0;
  return out;
}

int ScreenModel::cursor_row() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(m_vterm), &pos);
  return pos.row;
}

int ScreenModel::cursor_col() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(m_vterm), &pos);
  return pos.col;
}

}  // namespace zolt::terminals
