#include "terminals/output_text.h"

#include <charconv>
#include <optional>
#include <vector>

#include "base/unicode.h"

namespace zolt::terminals {

std::string Utf8Chunker::push(std::string_view bytes) {
  m_pending.append(bytes);
  const std::size_t tail = base::incomplete_utf8_tail(m_pending);
  const std::string_view complete(m_pending.data(), m_pending.size() - tail);
  std::string chunk = base::is_valid_utf8(complete) ? std::string(complete) : base::lossy_utf8(complete);
  m_pending.erase(0, m_pending.size() - tail);
  return chunk;
}

std::string Utf8Chunker::finish() {
  std::string rest = base::lossy_utf8(m_pending);
  m_pending.clear();
  return rest;
}

namespace {

constexpr char kEsc = '\x1b';
constexpr std::size_t kMaxCarry = 64;

bool is_parameter_byte(unsigned char byte) { return byte >= 0x30 && byte <= 0x3F; }
bool is_intermediate_byte(unsigned char byte) { return byte >= 0x20 && byte <= 0x2F; }

std::optional<unsigned> sgr_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value > 65535) return std::nullopt;
  return value;
}

}  // namespace

std::string rewrite_sgr_parameters(std::string_view parameters, bool& drop) {
  std::vector<std::string_view> items;
  while (true) {
    const std::size_t semi = parameters.find(';');
    items.push_back(parameters.substr(0, semi));
    if (semi == std::string_view::npos) break;
    parameters.remove_prefix(semi + 1);
  }
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::string_view item = items[i];
    const auto number = item.find(':') == std::string_view::npos ? sgr_number(item) : std::nullopt;
    if (!number) {
      kept.emplace_back(item);
      continue;
    }
    switch (*number) {
      case 2:
        kept.emplace_back("3");
        break;
      case 3:
      case 23:
        break;
      case 22:
        kept.emplace_back("22");
        kept.emplace_back("23");
        break;
      case 38:
      case 48:
      case 58: {
        kept.emplace_back(item);
        std::size_t extra = 0;
        if (i + 1 < items.size()) {
          const auto kind = sgr_number(items[i + 1]);
          if (kind == 5u) extra = 2;
          if (kind == 2u) extra = 4;
        }
        for (std::size_t k = 0; k < extra && i + 1 < items.size(); ++k) kept.emplace_back(items[++i]);
        break;
      }
      default:
        kept.emplace_back(item);
    }
  }
  drop = kept.empty();
  std::string out;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += ';';
    out += kept[i];
  }
  return out;
}

std::string ScreenRewriter::rewrite(std::string_view batch) {
  std::string text = std::move(m_carry);
  m_carry.clear();
  text.append(batch);
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  const std::size_t n = text.size();
  while (pos < n) {
    const std::size_t esc = text.find(kEsc, pos);
    if (esc == std::string::npos) {
      out.append(text, pos, n - pos);
      break;
    }
    out.append(text, pos, esc - pos);
    if (esc + 1 == n) {
      m_carry = std::string(1, kEsc);
      break;
    }
    if (text[esc + 1] != '[') {
      out += kEsc;
      pos = esc + 1;
      continue;
    }
    std::size_t at = esc + 2;
    const std::size_t params_start = at;
    while (at < n && is_parameter_byte(static_cast<unsigned char>(text[at]))) ++at;
    const std::size_t params_end = at;
    while (at < n && is_intermediate_byte(static_cast<unsigned char>(text[at]))) ++at;
    const bool has_intermediates = at > params_end;
    if (at == n) {
      // Cut at the end of the batch: carry it when short enough, else let the model see it as it is.
      if (n - esc <= kMaxCarry) {
        m_carry = text.substr(esc);
      } else {
        out.append(text, esc, n - esc);
      }
      break;
    }
    const unsigned char final_byte = static_cast<unsigned char>(text[at]);
    if (final_byte < 0x40 || final_byte >= 0x7F) {
      out.append(text, esc, at - esc);
      pos = at;
      continue;
    }
    const std::string_view parameters(text.data() + params_start, params_end - params_start);
    const bool is_sgr = final_byte == 'm' && !has_intermediates &&
                        (parameters.empty() || (parameters.front() != '<' && parameters.front() != '=' &&
                                                parameters.front() != '>' && parameters.front() != '?'));
    if (!is_sgr || parameters.empty()) {
      out.append(text, esc, at + 1 - esc);
    } else {
      bool drop = false;
      const std::string rewritten = rewrite_sgr_parameters(parameters, drop);
      if (!drop) {
        out += "\x1b[";
        out += rewritten;
        out += 'm';
      }
    }
    pos = at + 1;
  }
  return out;
}

std::size_t history_tail_start(std::string_view history, std::size_t keep) {
  if (history.size() <= keep) return 0;
  std::size_t cut = history.size() - keep;
  while (cut < history.size() && (static_cast<unsigned char>(history[cut]) & 0xC0) == 0x80) ++cut;
  const std::size_t window_end = std::min(history.size(), cut + 4096);
  const std::string_view window = history.substr(cut, window_end - cut);
  if (const std::size_t newline = window.find('\n'); newline != std::string_view::npos) return cut + newline + 1;
  if (const std::size_t esc = window.find(kEsc); esc != std::string_view::npos) return cut + esc;
  return cut;
}

bool trim_history(std::string& history, std::size_t limit, std::size_t keep) {
  if (history.size() <= limit) return false;
  history.erase(0, history_tail_start(history, keep));
  return true;
}

}  // namespace zolt::terminals
