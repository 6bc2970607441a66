#include "terminals/plain_text_scanner.h"

#include <emmintrin.h>

#include <charconv>

namespace zolt::terminals {

namespace {

constexpr std::size_t kMaxScannedParams = 64;

bool printable_ascii(unsigned char byte) { return byte >= 0x20 && byte < 0x7F; }

// The end of the run of printable ASCII that starts at `at`, sixteen bytes at a time.
std::size_t printable_end(std::string_view bytes, std::size_t at) {
  const char* data = bytes.data();
  const std::size_t n = bytes.size();
  const __m128i low = _mm_set1_epi8(0x1F);
  const __m128i high = _mm_set1_epi8(0x7E);
  while (at + 16 <= n) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    // Signed compares: bytes of 0x80 and above are negative, so they fall below 0x20 too.
    const __m128i outside = _mm_or_si128(_mm_cmpgt_epi8(chunk, high), _mm_cmplt_epi8(chunk, _mm_add_epi8(low, _mm_set1_epi8(1))));
    const int mask = _mm_movemask_epi8(outside);
    if (mask != 0) return at + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    at += 16;
  }
  while (at < n && printable_ascii(static_cast<unsigned char>(data[at]))) ++at;
  return at;
}

int parameter_or(std::string_view text, int fallback) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() ? value : fallback;
}

}  // namespace

std::size_t PlainTextScanner::printable_end(std::string_view bytes, std::size_t at) {
  return zolt::terminals::printable_end(bytes, at);
}

PlainTextScanner::Run PlainTextScanner::next_run(std::string_view bytes, std::size_t from) {
  std::size_t at = from;
  const std::size_t n = bytes.size();
  while (at < n) {
    if (m_state == State::Ground) {
      const std::size_t end = printable_end(bytes, at);
      if (end > at) return Run{at, end};
      const auto byte = static_cast<unsigned char>(bytes[at]);
      // A C1 control written in UTF-8: libvterm 0.1 acts on some of them, in ways not followed here.
      if (byte == 0xC2 && at + 1 < n && (static_cast<unsigned char>(bytes[at + 1]) & 0xE0) == 0x80) {
        m_state = State::Unknown;
        at += 2;
        continue;
      }
    }
    read(static_cast<unsigned char>(bytes[at]));
    ++at;
  }
  return Run{};
}

bool PlainTextScanner::plain(int rows) const {
  const bool whole_screen = m_region_top <= 1 && (m_region_bottom == 0 || m_region_bottom >= rows);
  return !m_insert && m_autowrap && !m_origin && !m_side_margins && whole_screen && m_g0_ascii && m_shift == 0 &&
         !m_double_lines;
}

void PlainTextScanner::read(unsigned char byte) {
  if (byte == 0x1B) {
    // ESC starts a new sequence wherever it comes, and ends a string.
    m_state = State::Escape;
    m_intermediates.clear();
    return;
  }
  switch (m_state) {
    case State::Ground:
      if (byte == 0x0E) m_shift = 1;
      if (byte == 0x0F) m_shift = 0;
      return;
    case State::Unknown:
    case State::ForeignString:
      return;
    case State::String:
      // BEL ends an OSC or DCS string for libvterm 0.1; CAN and SUB are left to the next ESC.
      if (byte == 0x07) m_state = State::Ground;
      if (byte == 0x18 || byte == 0x1A) m_state = State::Unknown;
      return;
    default:
      break;
  }
  if (byte == 0x18 || byte == 0x1A || byte >= 0x7F) {
    m_state = State::Unknown;
    return;
  }
  if (byte < 0x20) return;  // a control inside a sequence is carried out and the sequence goes on
  switch (m_state) {
    case State::Escape:
      if (byte >= 0x20 && byte <= 0x2F) {
        m_intermediates.assign(1, static_cast<char>(byte));
        m_state = State::EscapeIntermediate;
        return;
      }
      escape_final(byte);
      return;
    case State::EscapeIntermediate:
      if (byte <= 0x2F) return;
      m_state = State::Ground;
      escape_intermediate_final(byte);
      return;
    case State::Csi:
      if (byte >= 0x40) {
        m_state = State::Ground;
        if (!m_overflow) csi_final(byte);
        return;
      }
      if (byte >= 0x30 && m_intermediates.empty()) {
        if (m_params.size() < kMaxScannedParams) m_params += static_cast<char>(byte);
        else m_overflow = true;
        return;
      }
      if (byte >= 0x30) {
        m_overflow = true;  // a parameter after an intermediate: not a sequence we act on
        return;
      }
      m_intermediates += static_cast<char>(byte);
      return;
    default:
      return;
  }
}

void PlainTextScanner::escape_final(unsigned char byte) {
  m_state = State::Ground;
  switch (byte) {
    case '[':
      m_state = State::Csi;
      m_params.clear();
      m_intermediates.clear();
      m_overflow = false;
      return;
    case ']':
    case 'P':
      m_state = State::String;
      return;
    case 'X':
    case '^':
    case '_':
    case 'N':
    case 'O':
      // Strings libvterm 0.1 does not know and single shifts: left to it until the next ESC.
      m_state = State::ForeignString;
      return;
    case 'n':
      m_shift = 2;
      return;
    case 'o':
      m_shift = 3;
      return;
    case 'c':
      reset(true);
      ++m_scrollback_erases;
      return;
    default:
      return;
  }
}

void PlainTextScanner::escape_intermediate_final(unsigned char byte) {
  const char first = m_intermediates.empty() ? 0 : m_intermediates.front();
  if (first == '(') m_g0_ascii = byte == 'B';
  if (first == '#' && (byte == '3' || byte == '4' || byte == '6')) m_double_lines = true;
}

void PlainTextScanner::set_modes(bool private_modes, bool on) {
  std::string_view rest(m_params);
  if (private_modes) rest.remove_prefix(1);
  while (true) {
    const std::size_t semi = rest.find(';');
    const int mode = parameter_or(rest.substr(0, semi), -1);
    if (private_modes) {
      if (mode == 6) m_origin = on;
      if (mode == 7) m_autowrap = on;
      if (mode == 69 && on) m_side_margins = true;
    } else if (mode == 4) {
      m_insert = on;
    }
    if (semi == std::string_view::npos) return;
    rest.remove_prefix(semi + 1);
  }
}

void PlainTextScanner::csi_final(unsigned char byte) {
  const std::string_view params(m_params);
  if (m_intermediates == "!" && byte == 'p' && params.empty()) {
    reset(false);  // a soft reset puts these settings back as a full one does
    return;
  }
  if (m_intermediates == "\"" && byte == 'q') {
    const int value = parameter_or(params, 0);
    if (value == 1) m_protected = true;
    if (value == 0 || value == 2) m_protected = false;
    return;
  }
  if (!m_intermediates.empty()) return;
  const bool leader = !params.empty() && params.front() >= 0x3C;
  if (byte == 'h' || byte == 'l') {
    if (!leader) set_modes(false, byte == 'h');
    if (!params.empty() && params.front() == '?') set_modes(true, byte == 'h');
    return;
  }
  if (leader) return;
  if (byte == 'r') {
    const std::size_t semi = params.find(';');
    m_region_top = parameter_or(params.substr(0, semi), 0);
    m_region_bottom = semi == std::string_view::npos ? 0 : parameter_or(params.substr(semi + 1), 0);
    // libvterm cuts a bottom below the screen to the screen as it is now.
    if (m_rows > 0 && m_region_bottom > m_rows) m_region_bottom = m_rows;
    // Anything but plain numbers: taken as a region, so that text is left to libvterm.
    if (m_region_top < 0 || m_region_bottom < 0) m_region_top = m_region_bottom = 1 << 20;
    if (params.find_first_not_of("0123456789;") != std::string_view::npos) m_region_top = 1 << 20;
    return;
  }
  // Left and right margins: libvterm keeps them even while their mode is off, so they count as set.
  if (byte == 's' && !params.empty()) m_side_margins = true;
  if (byte == 'J' && params == "3") ++m_scrollback_erases;
}

void PlainTextScanner::resized(int rows) {
  m_rows = rows;
  if (m_region_bottom > rows) m_region_bottom = rows;
}

void PlainTextScanner::reset(bool hard) {
  m_insert = false;
  m_autowrap = true;
  m_origin = false;
  m_side_margins = false;
  m_region_top = m_region_bottom = 0;
  m_g0_ascii = true;
  m_shift = 0;
  if (hard) m_double_lines = false;  // only a full reset clears the screen's lines
  m_protected = false;
}

}  // namespace zolt::terminals
