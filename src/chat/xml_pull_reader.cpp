/*
 * Turns XML text into a flat run of events, each call of next() handing out one start tag, end tag
 * or piece of text and moving the read position past it. Comments, processing instructions and
 * declarations are passed over without an event. Text outside CDATA has its entities decoded at
 * once, while a start tag's attributes stay raw until xml_attribute looks one up. The reader keeps
 * only a view, so the XML must outlive it; the events own their strings.
 */
#include "chat/xml_pull_reader.h"

#include "base/unicode.h"

namespace zolt::chat {

namespace {

// Counted from the "&" itself, so the ";" may stand at most 11 characters after it. This keeps a
// stray "&" from causing a search through the rest of a long text.
constexpr std::size_t kEntityReach = 12;

bool is_xml_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view xml_trim_ascii(std::string_view text) {
  while (!text.empty() && is_xml_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_xml_space(text.back())) text.remove_suffix(1);
  return text;
}

int digit_value(char c, int base) {
  int value = -1;
  if (c >= '0' && c <= '9') value = c - '0';
  if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  // Comparing with the base rejects hex letters in decimal entities: "a" is 10, which is a digit
  // in base 16 but not in base 10.
  return value < base ? value : -1;
}

// A numeric entity's character: digits of the base after an optional "+", a Unicode scalar value.
std::optional<char32_t> numeric_entity(std::string_view digits, int base) {
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  char32_t value = 0;
  for (const char c : digits) {
    const int d = digit_value(c, base);
    if (d < 0) return std::nullopt;
    value = value * static_cast<char32_t>(base) + static_cast<char32_t>(d);
    // Checked after each digit, so the value never exceeds 0x10FFFF before the next multiplication
    // and 32 bits cannot overflow, however many digits follow.
    if (value > 0x10FFFF) return std::nullopt;
  }
  // Surrogates are not scalar values and have no valid UTF-8 form.
  if (value >= 0xD800 && value <= 0xDFFF) return std::nullopt;
  return value;
}

std::optional<char32_t> entity_value(std::string_view name) {
  if (name == "lt") return U'<';
  if (name == "gt") return U'>';
  if (name == "amp") return U'&';
  if (name == "quot") return U'"';
  if (name == "apos") return U'\'';
  if (name.size() >= 2 && name[0] == '#' && (name[1] == 'x' || name[1] == 'X'))
    return numeric_entity(name.substr(2), 16);
  if (!name.empty() && name[0] == '#') return numeric_entity(name.substr(1), 10);
  return std::nullopt;
}

}  // namespace

std::string decode_xml_entities(std::string_view text) {
  if (text.find('&') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto amp = text.find('&', pos);
    if (amp == std::string_view::npos) {
      out.append(text.substr(pos));
      break;
    }
    out.append(text.substr(pos, amp - pos));
    const auto semi = text.substr(amp, kEntityReach).find(';');
    if (semi != std::string_view::npos) {
      if (const auto value = entity_value(text.substr(amp + 1, semi - 1))) {
        base::append_utf8(out, *value);
        // Decoding goes on after the ";", so a decoded "&" never starts a second entity:
        // "&amp;lt;" becomes "&lt;", not "<".
        pos = amp + semi + 1;
        continue;
      }
    }
    // Not a known entity: only the "&" is copied, and the characters after it are scanned again as
    // ordinary text.
    out.push_back('&');
    pos = amp + 1;
  }
  return out;
}

std::optional<std::string> xml_attribute(std::string_view attributes, std::string_view name) {
  if (name.empty()) return std::nullopt;
  std::size_t from = 0;
  while (true) {
    const auto at = attributes.find(name, from);
    if (at == std::string_view::npos) return std::nullopt;
    from = at + 1;
    // The name must start the text or follow white space. Looking for "id" in ' r:id="a" id="b"'
    // skips the first hit, which follows ":", and returns "b".
    if (at > 0 && !is_xml_space(attributes[at - 1])) continue;
    std::size_t pos = at + name.size();
    while (pos < attributes.size() && is_xml_space(attributes[pos])) ++pos;
    // Also drops hits that are only the beginning of a longer name, as "id" is in "idx".
    if (pos >= attributes.size() || attributes[pos] != '=') continue;
    ++pos;
    while (pos < attributes.size() && is_xml_space(attributes[pos])) ++pos;
    if (pos >= attributes.size()) return std::nullopt;
    const char quote = attributes[pos];
    if (quote != '"' && quote != '\'') continue;
    const auto close = attributes.find(quote, pos + 1);
    if (close == std::string_view::npos) return std::nullopt;
    return decode_xml_entities(attributes.substr(pos + 1, close - pos - 1));
  }
}

XmlEvent XmlPullReader::next() {
  while (m_pos < m_xml.size()) {
    const std::string_view rest = m_xml.substr(m_pos);
    if (rest.front() != '<') {
      const auto lt = rest.find('<');
      const std::string_view text = rest.substr(0, lt);
      // Without a further "<" the text runs to the end of the input, since substr clamps npos.
      m_pos += text.size();
      return XmlEvent{XmlEvent::Kind::Text, decode_xml_entities(text), {}, false};
    }
    // CDATA and comments must be tested before the general "<!" case below, which would end them
    // at their first ">".
    if (rest.starts_with("<![CDATA[")) {
      const auto end = rest.find("]]>", 9);
      const std::string_view content = end == std::string_view::npos ? rest.substr(9) : rest.substr(9, end - 9);
      m_pos = end == std::string_view::npos ? m_xml.size() : m_pos + end + 3;
      // CDATA content is literal, so its entities are left undecoded.
      return XmlEvent{XmlEvent::Kind::Text, std::string(content), {}, false};
    }
    if (rest.starts_with("<!--")) {
      const auto end = rest.find("-->", 4);
      m_pos = end == std::string_view::npos ? m_xml.size() : m_pos + end + 3;
      continue;
    }
    if (rest.starts_with("<?") || rest.starts_with("<!")) {
      const auto end = rest.find('>');
      m_pos = end == std::string_view::npos ? m_xml.size() : m_pos + end + 1;
      continue;
    }
    const auto gt = rest.find('>');
    if (gt == std::string_view::npos) {
      m_pos = m_xml.size();
      break;
    }
    std::string_view content = rest.substr(1, gt - 1);
    m_pos += gt + 1;
    if (!content.empty() && content.front() == '/') {
      return XmlEvent{XmlEvent::Kind::End, std::string(xml_trim_ascii(content.substr(1))), {}, false};
    }
    // A self-closing tag gives one Start event with the flag set and no End event, so a caller
    // that tracks depth has to look at the flag.
    const bool self_closing = !content.empty() && content.back() == '/';
    if (self_closing) content.remove_suffix(1);
    std::size_t split = 0;
    while (split < content.size() && !is_xml_space(content[split])) ++split;
    return XmlEvent{XmlEvent::Kind::Start, std::string(content.substr(0, split)), std::string(content.substr(split)),
                    self_closing};
  }
  return XmlEvent{};
}

}  // namespace zolt::chat
