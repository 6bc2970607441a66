/*
 * Handles terminal output as text in three independent steps: cutting raw reads at whole UTF-8
 * characters, rewriting SGR sequences so that dim becomes italic, and trimming a history near a
 * line's start. The chunker and the rewriter each carry an unfinished end over to the next call,
 * so one object must see a single stream's pieces in order. The rewriter hands back a view rather
 * than a string, which limits how long its answer may be used.
 */
#include "terminals/output_text.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <vector>

#include "base/unicode.h"

namespace zolt::terminals {

// A `read_size` of 0 still gets one byte beyond the held part, so there is room to read into.
Utf8Chunker::Utf8Chunker(std::size_t read_size) : m_buffer(kMaxHeld + std::max<std::size_t>(read_size, 1), '\0') {}

void Utf8Chunker::take_read(std::size_t got, std::string& chunk) {
  const std::string_view bytes(m_buffer.data(), m_held + std::min(got, read_room()));
  // A character split between reads waits here: after E2 82 the two bytes are held, and AC in the
  // next read completes the euro sign.
  const std::size_t tail = base::incomplete_utf8_tail(bytes);
  const std::string_view complete = bytes.substr(0, bytes.size() - tail);
  if (base::is_valid_utf8(complete)) {
    chunk.assign(complete);
  } else {
    chunk = base::lossy_utf8(complete);
  }
  // The held tail moves to the front, where the next read is joined to it; `memmove` because the
  // two ranges can overlap when little or nothing was complete.
  std::memmove(m_buffer.data(), m_buffer.data() + complete.size(), tail);
  m_held = tail;
}

std::string Utf8Chunker::push(std::string_view bytes) {
  std::string out;
  std::string chunk;
  while (!bytes.empty()) {
    const std::size_t part = std::min(bytes.size(), read_room());
    std::memcpy(read_space(), bytes.data(), part);
    take_read(part, chunk);
    out += chunk;
    bytes.remove_prefix(part);
  }
  return out;
}

std::string Utf8Chunker::finish() {
  // No later byte can complete the held tail any more, so it is converted as it stands.
  std::string rest = base::lossy_utf8(std::string_view(m_buffer.data(), m_held));
  m_held = 0;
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
  // The whole item must be a number up to 65535; anything else yields nothing, and the caller then
  // copies the item verbatim.
  if (error != std::errc() || end != text.data() + text.size() || value > 65535) return std::nullopt;
  return value;
}

}  // namespace

bool append_rewritten_sgr(std::string& out, std::string_view parameters) {
  // Reused from call to call: no allocation per sequence once it has grown.
  thread_local std::vector<std::string_view> items;
  items.clear();
  while (true) {
    const std::size_t semi = parameters.find(';');
    items.push_back(parameters.substr(0, semi));
    if (semi == std::string_view::npos) break;
    parameters.remove_prefix(semi + 1);
  }
  const std::size_t mark = out.size();
  bool any = false;
  const auto keep = [&](std::string_view item) {
    if (any) out += ';';
    out.append(item);
    any = true;
  };
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::string_view item = items[i];
    // An item with colons carries its own sub-parameters, so `4:3` passes whole and its 3 is not
    // taken for italic.
    const auto number = item.find(':') == std::string_view::npos ? sgr_number(item) : std::nullopt;
    if (!number) {
      keep(item);
      continue;
    }
    // Italic now stands for dim: 2 becomes 3, while the program's own 3 and 23 are dropped so they
    // can't start or end it. 22 ends dim, so it must also send 23. For example, `1;2;3` becomes
    // `1;3`.
    switch (*number) {
      case 2:
        keep("3");
        break;
      case 3:
      case 23:
        break;
      case 22:
        keep("22");
        keep("23");
        break;
      case 38:
      case 48:
      case 58: {
        keep(item);
        std::size_t extra = 0;
        if (i + 1 < items.size()) {
          // The colour's arguments are copied along with it, so in `38;5;3` the 3 stays a palette
          // index, and in `38;2;r;g;b` the 2 is not read as dim.
          const auto kind = sgr_number(items[i + 1]);
          if (kind == 5u) extra = 2;
          if (kind == 2u) extra = 4;
        }
        for (std::size_t k = 0; k < extra && i + 1 < items.size(); ++k) keep(items[++i]);
        break;
      }
      default:
        keep(item);
    }
  }
  if (!any) out.resize(mark);
  // False tells the caller to drop the whole sequence: `ESC[3m` has nothing left, and sending
  // `ESC[m` in its place would reset every attribute.
  return any;
}

std::string rewrite_sgr_parameters(std::string_view parameters, bool& drop) {
  std::string out;
  drop = !append_rewritten_sgr(out, parameters);
  return out;
}

namespace {

// Only the numbers 2, 3, 22 and 23 change; parameters without either digit stay as they are.
bool sgr_may_change(std::string_view parameters) {
  return parameters.find_first_of("23") != std::string_view::npos;
}

}  // namespace

// One pass over the batch, and no copy of it unless a sequence changes: the answer is then a view of
// the batch itself (or of the carried bytes joined to it).
std::string_view ScreenRewriter::rewrite(std::string_view batch) {
  std::string_view text = batch;
  // The carried start is joined to the batch and scanned again from its ESC. The joined text lives
  // in a member because the answer may be a view of it.
  if (!m_carry.empty()) {
    m_joined.assign(m_carry);
    m_joined.append(batch);
    m_carry.clear();
    text = m_joined;
  }
  m_out.clear();
  bool copied = false;  // whether the answer is being built in m_out
  std::size_t kept_end = text.size();  // without copying: the answer is text up to here
  std::size_t pos = 0;
  const std::size_t n = text.size();
  const auto pass = [&](std::size_t from, std::size_t to) {
    // Until the first change nothing is copied, and unchanged text is covered by the view returned
    // at the end.
    if (copied) m_out.append(text.substr(from, to - from));
  };
  while (pos < n) {
    const std::size_t esc = text.find(kEsc, pos);
    if (esc == std::string_view::npos) {
      pass(pos, n);
      break;
    }
    pass(pos, esc);
    if (esc + 1 == n) {
      m_carry.assign(1, kEsc);
      kept_end = esc;
      break;
    }
    if (text[esc + 1] != '[') {
      pass(esc, esc + 1);
      // Only the ESC is passed, so the byte after it is searched again and may itself be an ESC
      // that opens a sequence.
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
        m_carry.assign(text.substr(esc));
        kept_end = esc;
      } else {
        pass(esc, n);
      }
      break;
    }
    const unsigned char final_byte = static_cast<unsigned char>(text[at]);
    if (final_byte < 0x40 || final_byte >= 0x7F) {
      pass(esc, at);
      // The byte that broke the sequence off is not consumed; if it is an ESC, the next round
      // starts a new sequence there.
      pos = at;
      continue;
    }
    const std::string_view parameters = text.substr(params_start, params_end - params_start);
    // A leading `<`, `=`, `>` or `?` marks a private sequence that merely ends in `m`: `ESC[>4;2m`
    // must keep its 2.
    const bool is_sgr = final_byte == 'm' && !has_intermediates &&
                        (parameters.empty() || (parameters.front() != '<' && parameters.front() != '=' &&
                                                parameters.front() != '>' && parameters.front() != '?'));
    if (!is_sgr || !sgr_may_change(parameters)) {
      pass(esc, at + 1);
    } else {
      if (!copied) {
        // The first sequence that may change brings over all text before it, since `pass` has
        // skipped it so far.
        m_out.assign(text.substr(0, esc));
        copied = true;
      }
      const std::size_t mark = m_out.size();
      m_out += "\x1b[";
      if (append_rewritten_sgr(m_out, parameters)) {
        m_out += 'm';
      } else {
        m_out.resize(mark);
      }
    }
    pos = at + 1;
  }
  // The view points into `m_out`, `m_joined` or the caller's batch, so use it before the next call
  // and while the batch lives.
  if (copied) return m_out;
  return text.substr(0, kept_end);
}

std::size_t history_tail_start(std::string_view history, std::size_t keep) {
  if (history.size() <= keep) return 0;
  // With 600 bytes and a `keep` of 400 the cut is at 200, then moves past UTF-8 continuation
  // bytes. A newline 5 bytes further on gives 206. A newline wins even over an earlier ESC, and
  // the start only moves forward, so at most `keep` bytes remain.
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
  // Cutting down to `keep` rather than `limit` leaves room for more output before the next erase
  // has to move the kept text.
  history.erase(0, history_tail_start(history, keep));
  return true;
}

}  // namespace zolt::terminals
