// A small pull reader for the XML parts of Office files: start and end tags, text with entities
// decoded, CDATA. It builds no tree and never fails; malformed input just ends the events early.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zolt::chat {

struct XmlEvent {
  enum class Kind { Start, End, Text, Eof };
  Kind kind = Kind::Eof;
  // Tag name for Start and End (prefix included, as written); the text for Text.
  std::string value;
  // Everything after the name of a start tag, unparsed.
  std::string attributes;
  bool self_closing = false;
};

class XmlPullReader {
 public:
  explicit XmlPullReader(std::string_view xml) : m_xml(xml) {}
  XmlEvent next();

 private:
  std::string_view m_xml;
  std::size_t m_pos = 0;
};

// The value of attribute `name` in a start tag's attribute text, entities decoded.
std::optional<std::string> xml_attribute(std::string_view attributes, std::string_view name);

// The five named entities and numeric ones that name a Unicode scalar value; anything else stays.
std::string decode_xml_entities(std::string_view text);

}  // namespace zolt::chat
