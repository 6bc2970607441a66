#include "terminals/vterm_bounds.h"

#include <vterm.h>

#include <algorithm>
#include <cstdio>

namespace zolt::terminals {

namespace {

// The longest escape sequence held back from one write to the next; longer ones are not ours to
// recognise (and the output pipeline never splits a shorter one).
constexpr std::size_t kMaxCarried = 64;

void bounds_drop_output(const char*, size_t, void*) {}

void capture_output(const char* bytes, size_t length, void* user) {
  static_cast<std::string*>(user)->append(bytes, length);
}

enum class Kind { Other, Incomplete, SaveCursor, RestoreCursor };

struct Sequence {
  Kind kind = Kind::Other;
  std::size_t length = 1;
};

// The first parameter of a CSI sequence as a number (none when missing or not a plain number).
long first_parameter(std::string_view params) {
  const std::size_t end = params.find_first_of(";:");
  const std::string_view first = params.substr(0, end);
  if (first.empty() || first.size() > 9) return -1;
  long value = 0;
  for (const char c : first) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

// What the escape sequence at the start of `text` (text[0] is ESC) does, as far as the bounds care.
Sequence classify(std::string_view text) {
  Sequence out;
  std::size_t i = 1;
  // libvterm carries out C0 controls met inside a sequence and goes on with the sequence.
  const auto skip_controls = [&] {
    while (i < text.size()) {
      const auto c = static_cast<unsigned char>(text[i]);
      const bool control = (c < 0x20 && c != 0x1b && c != 0x18 && c != 0x1a) || c == 0x7f;
      if (!control) return;
      ++i;
    }
  };
  const auto incomplete = [&] {
    out.kind = Kind::Incomplete;
    out.length = text.size();
    return out;
  };
  skip_controls();
  if (i >= text.size()) return incomplete();
  if (text[i] == '7' || text[i] == '8') {
    out.kind = text[i] == '7' ? Kind::SaveCursor : Kind::RestoreCursor;
    out.length = i + 1;
    return out;
  }
  if (text[i] != '[') return Sequence{};
  ++i;
  std::string params;
  bool intermediates = false;
  char final_byte = 0;
  while (final_byte == 0) {
    skip_controls();
    if (i >= text.size()) return incomplete();
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x30 && b <= 0x3f && !intermediates) {
      params += static_cast<char>(b);
    } else if (b >= 0x20 && b <= 0x2f) {
      intermediates = true;
    } else if (b >= 0x40 && b <= 0x7e) {
      final_byte = static_cast<char>(b);
    } else {
      return Sequence{};  // cancelled, or a new escape sequence begins
    }
    ++i;
  }
  out.length = i;
  if (intermediates) return out;
  const bool private_mode = !params.empty() && params[0] == '?';
  if ((final_byte == 'h' || final_byte == 'l') && private_mode) {
    // Only the first mode of the list counts, as libvterm reads it.
    const long mode = first_parameter(std::string_view(params).substr(1));
    if (mode == 1048 || mode == 1049) out.kind = final_byte == 'h' ? Kind::SaveCursor : Kind::RestoreCursor;
  }
  return out;
}

// Asks libvterm a DECRQSS question ("r" for the top and bottom margins, "s" for the left and right
// ones) and answers the two numbers of its reply, or false when it gives none.
bool query_margins(VTerm* vterm, char which, int* first, int* second) {
  std::string reply;
  vterm_output_set_callback(vterm, &capture_output, &reply);
  const char question[] = {'\x1b', 'P', '$', 'q', which, '\x1b', '\\'};
  vterm_input_write(vterm, question, sizeof question);
  vterm_output_set_callback(vterm, &bounds_drop_output, nullptr);
  const std::size_t at = reply.find("1$r");
  if (at == std::string::npos) return false;
  char final_byte = 0;
  return std::sscanf(reply.c_str() + at + 3, "%d;%d%c", first, second, &final_byte) == 3 && final_byte == which;
}

bool cursor_inside(VTerm* vterm) {
  int rows = 0, cols = 0;
  vterm_get_size(vterm, &rows, &cols);
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm), &pos);
  return pos.row >= 0 && pos.row < rows && pos.col >= 0 && pos.col < cols;
}

}  // namespace

void VtermBounds::feed(VTerm* vterm, std::string_view bytes) {
  if (!bytes.empty()) vterm_input_write(vterm, bytes.data(), bytes.size());
}

void VtermBounds::resize(VTerm* vterm, int rows, int cols) {
  int old_rows = 0, old_cols = 0;
  vterm_get_size(vterm, &old_rows, &old_cols);
  // libvterm cuts the bottom and right margins to the new size itself but leaves the top and left
  // ones where they were, so a region may start below its own end. Such a region goes back to the
  // whole screen; one the new size leaves whole stays as it is.
  VTermPos cursor{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm), &cursor);
  bool reset = false;
  if (rows < old_rows) {
    int top = 0, bottom = 0;
    if (!query_margins(vterm, 'r', &top, &bottom) || top - 1 >= std::min(bottom, rows)) {
      feed(vterm, "\x1b[r");
      reset = true;
    }
  }
  if (cols < old_cols) {
    // Without left and right margins in effect the reply shows the whole width and hides what was set,
    // which would take effect, unchecked, once the program turns margins on.
    int left = 0, right = 0;
    const bool shown = query_margins(vterm, 's', &left, &right) && (left > 1 || right < old_cols);
    if (!shown || left - 1 >= std::min(right, cols)) {
      feed(vterm, "\x1b[s");
      reset = true;
    }
  }
  if (reset) {
    // Setting margins homes the cursor; it goes back where it was. Home is the margins' corner in
    // origin mode, so the position is given relative to wherever home now is.
    VTermPos home{};
    vterm_state_get_cursorpos(vterm_obtain_state(vterm), &home);
    char back[48];
    const int length =
        std::snprintf(back, sizeof back, "\x1b[%d;%dH", cursor.row - home.row + 1, cursor.col - home.col + 1);
    feed(vterm, std::string_view(back, static_cast<std::size_t>(length)));
  }
  if (rows < old_rows || cols < old_cols) m_saved_cursor_may_be_outside = true;
  vterm_set_size(vterm, rows, cols);
}

void VtermBounds::write(VTerm* vterm, std::string_view bytes) {
  std::string joined;
  std::string_view text = bytes;
  if (!m_carried.empty()) {
    joined = std::move(m_carried);
    m_carried.clear();
    joined += bytes;
    text = joined;
  }
  std::size_t start = 0;
  std::size_t at = 0;
  while ((at = text.find('\x1b', at)) != std::string_view::npos) {
    const Sequence sequence = classify(text.substr(at));
    const std::size_t end = at + sequence.length;
    switch (sequence.kind) {
      case Kind::Other:
        at = end;
        break;
      case Kind::Incomplete:
        if (text.size() - at <= kMaxCarried) {
          feed(vterm, text.substr(start, at - start));
          m_carried.assign(text.substr(at));
          return;
        }
        at += 1;
        break;
      case Kind::SaveCursor:
        if (m_saved_cursor_may_be_outside) {
          feed(vterm, text.substr(start, end - start));
          m_saved_cursor_may_be_outside = false;
          start = end;
        }
        at = end;
        break;
      case Kind::RestoreCursor:
        if (m_saved_cursor_may_be_outside) {
          feed(vterm, text.substr(start, end - start));
          // A status report is a no-op whose handling ends with libvterm's own clamp of the cursor
          // to the screen (or to the margins in origin mode, which the resize kept valid).
          if (!cursor_inside(vterm)) feed(vterm, "\x1b[5n");
          start = end;
        }
        at = end;
        break;
    }
  }
  feed(vterm, text.substr(start));
}

}  // namespace zolt::terminals
