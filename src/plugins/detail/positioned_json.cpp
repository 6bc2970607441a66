/*
 * Reads JSON text in one pass into a tree of PosJson values that carry the line and column where
 * they start, so later messages can point into the source. A recursive-descent Parser does the
 * reading: its methods share one cursor, move it through advance, and stop at the first error,
 * whose text at_position completes with the place. Numbers stay as source text and repeated keys
 * as separate members until to_plain_json turns the tree into ordinary Json.
 */
#include "plugins/detail/positioned_json.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdint>
#include <map>

#include "base/unicode.h"

namespace zolt::plugins::detail {

namespace {

// Deep nesting would otherwise exhaust the stack of the thread that reads a manifest.
constexpr std::size_t kMaxDepth = 128;

// Serves one document and holds only a view, so the text must outlive it. parse_value calls
// parse_object and parse_array, which call it back with the depth raised by one.
class Parser {
 public:
  explicit Parser(std::string_view text) : m_text(text) {}

  std::expected<PosJson, std::string> parse_document() {
    skip_white_space();
    auto value = parse_value(0);
    if (!value) return value;
    skip_white_space();
    // Only white space may follow the value: `{} x` fails, with the position of the `x`.
    if (m_at < m_text.size()) return fail("trailing characters");
    return value;
  }

 private:
  // Reports the cursor's current place, so whether a caller fails before or after advancing
  // decides which character the message points at.
  std::unexpected<std::string> fail(std::string_view message) const {
    return std::unexpected(at_position(message, m_pos));
  }

  bool at_end() const { return m_at >= m_text.size(); }
  // Must not be called at the end of the text; callers test at_end first or already know that a
  // character is there.
  char peek() const { return m_text[m_at]; }

  // Moves past one byte, keeping the line and the character column.
  void advance() {
    const auto byte = static_cast<unsigned char>(m_text[m_at]);
    ++m_at;
    if (byte == '\n') {
      ++m_pos.line;
      m_pos.column = 1;
    } else if ((byte & 0xC0) != 0x80) {
      // Columns count characters, not bytes: UTF-8 continuation bytes (10xxxxxx) add nothing. For
      // `é`, bytes C3 A9, C3 moves the column by one and A9 leaves it.
      ++m_pos.column;
    }
  }

  void skip_white_space() {
    while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) advance();
  }

  // Expects white space to be skipped already, and leaves the cursor just behind the value. The
  // position is taken before anything is consumed, so it names the value's first character.
  std::expected<PosJson, std::string> parse_value(std::size_t depth) {
    if (at_end()) return fail("EOF while parsing a value");
    PosJson value;
    value.pos = m_pos;
    const char c = peek();
    if (c == '{' || c == '[') {
      // The outermost value has depth 0, so 128 containers may be nested (depths 0 to 127) and the
      // 129th is refused. Plain values are not limited.
      if (depth >= kMaxDepth) return fail("recursion limit exceeded");
      return c == '{' ? parse_object(std::move(value), depth) : parse_array(std::move(value), depth);
    }
    if (c == '"') {
      auto text = parse_string();
      if (!text) return std::unexpected(std::move(text).error());
      value.type = PosJson::Type::String;
      value.text = std::move(*text);
      return value;
    }
    if (c == '-' || (c >= '0' && c <= '9')) return parse_number(std::move(value));
    for (const auto& [word, type, flag] :
         {std::tuple{"true", PosJson::Type::Bool, true}, std::tuple{"false", PosJson::Type::Bool, false},
          std::tuple{"null", PosJson::Type::Null, false}}) {
      const std::string_view literal = word;
      // Compares just the word's length, so `truex` yields true and leaves the `x` for the caller,
      // which refuses it. Near the end of the text substr gives a shorter piece, which does not
      // match.
      if (m_text.substr(m_at, literal.size()) == literal) {
        for (std::size_t i = 0; i < literal.size(); ++i) advance();
        value.type = type;
        value.boolean = flag;
        return value;
      }
    }
    return fail("expected value");
  }

  std::expected<PosJson, std::string> parse_object(PosJson value, std::size_t depth) {
    value.type = PosJson::Type::Object;
    advance();
    skip_white_space();
    // The empty object is handled here, outside the loop, so that a comma must be followed by
    // another key: `{"a":1,}` fails with "key must be a string".
    if (!at_end() && peek() == '}') {
      advance();
      return value;
    }
    while (true) {
      skip_white_space();
      if (at_end()) return fail("EOF while parsing an object");
      if (peek() != '"') return fail("key must be a string");
      PosMember member;
      member.key_pos = m_pos;
      auto key = parse_string();
      if (!key) return std::unexpected(std::move(key).error());
      member.key = std::move(*key);
      skip_white_space();
      if (at_end()) return fail("EOF while parsing an object");
      if (peek() != ':') return fail("expected `:`");
      advance();
      skip_white_space();
      auto item = parse_value(depth + 1);
      if (!item) return item;
      member.value = std::move(*item);
      // Members are kept in source order and repeated keys are not merged, so each keeps its own
      // position.
      value.members.push_back(std::move(member));
      skip_white_space();
      if (at_end()) return fail("EOF while parsing an object");
      if (peek() == ',') {
        advance();
        continue;
      }
      if (peek() == '}') {
        advance();
        return value;
      }
      return fail("expected `,` or `}`");
    }
  }

  std::expected<PosJson, std::string> parse_array(PosJson value, std::size_t depth) {
    value.type = PosJson::Type::Array;
    advance();
    skip_white_space();
    // As with objects, only an empty list may close here: in `[1,]` parse_value meets the `]` and
    // answers "expected value".
    if (!at_end() && peek() == ']') {
      advance();
      return value;
    }
    while (true) {
      skip_white_space();
      auto item = parse_value(depth + 1);
      if (!item) return item;
      value.items.push_back(std::move(*item));
      skip_white_space();
      if (at_end()) return fail("EOF while parsing a list");
      if (peek() == ',') {
        advance();
        continue;
      }
      if (peek() == ']') {
        advance();
        return value;
      }
      return fail("expected `,` or `]`");
    }
  }

  // Checks the JSON number grammar without computing a value; parse_value calls it on a minus sign
  // or a digit.
  std::expected<PosJson, std::string> parse_number(PosJson value) {
    const std::size_t start = m_at;
    // Skips a run of digits and returns its length, so that an empty run can be refused where a
    // digit is required, as in `1.` or `1e+`.
    const auto digits = [&] {
      std::size_t count = 0;
      while (!at_end() && peek() >= '0' && peek() <= '9') {
        advance();
        ++count;
      }
      return count;
    };
    if (peek() == '-') advance();
    if (at_end()) return fail("EOF while parsing a number");
    // A leading zero must stand alone: `0`, `-0` and `0.5` pass, `01` does not.
    if (peek() == '0') {
      advance();
      if (!at_end() && peek() >= '0' && peek() <= '9') return fail("invalid number");
    } else if (digits() == 0) {
      return fail("invalid number");
    }
    if (!at_end() && peek() == '.') {
      advance();
      if (digits() == 0) return fail("invalid number");
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      advance();
      if (!at_end() && (peek() == '+' || peek() == '-')) advance();
      if (digits() == 0) return fail("invalid number");
    }
    value.type = PosJson::Type::Number;
    // Keeping the source text leaves the choice between integer and double to number_json and lets
    // describe_value show the number as written.
    value.text = std::string(m_text.substr(start, m_at - start));
    return value;
  }

  std::expected<std::uint32_t, std::string> read_hex4() {
    std::uint32_t code = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_end()) return fail("EOF while parsing a string");
      const char h = peek();
      std::uint32_t digit = 0;
      if (h >= '0' && h <= '9')
        digit = static_cast<std::uint32_t>(h - '0');
      else if (h >= 'a' && h <= 'f')
        digit = static_cast<std::uint32_t>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F')
        digit = static_cast<std::uint32_t>(h - 'A' + 10);
      else
        return fail("invalid escape");
      code = code * 16 + digit;
      advance();
    }
    return code;
  }

  // Called with the cursor on the opening quote; returns the decoded text with the cursor behind
  // the closing one. Bytes from 0x80 up are copied as they are.
  std::expected<std::string, std::string> parse_string() {
    advance();  // the opening quote
    std::string out;
    while (true) {
      if (at_end()) return fail("EOF while parsing a string");
      const auto byte = static_cast<unsigned char>(peek());
      if (byte == '"') {
        advance();
        return out;
      }
      if (byte < 0x20) return fail("control character (\\u0000-\\u001F) found while parsing a string");
      if (byte != '\\') {
        out.push_back(static_cast<char>(byte));
        advance();
        continue;
      }
      advance();
      if (at_end()) return fail("EOF while parsing a string");
      const char escape = peek();
      // Moves on before the switch, so "invalid escape" for an unknown letter names the place just
      // behind it.
      advance();
      switch (escape) {
        case '"':
          out.push_back('"');
          break;
        case '\\':
          out.push_back('\\');
          break;
        case '/':
          out.push_back('/');
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u': {
          auto code = read_hex4();
          if (!code) return std::unexpected(std::move(code).error());
          char32_t point = *code;
          // Code points above 0xFFFF are written as two escapes, a leading half (D800 to DBFF) and
          // then a trailing one (DC00 to DFFF). A trailing half cannot come first.
          if (point >= 0xDC00 && point <= 0xDFFF) return fail("lone trailing surrogate in hex escape");
          if (point >= 0xD800 && point <= 0xDBFF) {
            // At the end of the text substr is empty, so a leading half with nothing after it
            // fails here too.
            if (m_text.substr(m_at, 2) != "\\u") return fail("lone leading surrogate in hex escape");
            advance();
            advance();
            auto low = read_hex4();
            if (!low) return std::unexpected(std::move(low).error());
            if (*low < 0xDC00 || *low > 0xDFFF) return fail("lone leading surrogate in hex escape");
            point = 0x10000 + ((point - 0xD800) << 10) + (*low - 0xDC00);
          }
          base::append_utf8(out, point);
          break;
        }
        default:
          return fail("invalid escape");
      }
    }
  }

  std::string_view m_text;
  // Byte offset of the cursor; m_pos is the same place as line and column. advance changes both
  // together, and moving one alone would make later positions wrong.
  std::size_t m_at = 0;
  TextPos m_pos;
};

}  // namespace

std::string at_position(std::string_view message, TextPos pos) {
  return fmt::format("{} at line {} column {}", message, pos.line, pos.column);
}

std::expected<PosJson, std::string> parse_positioned_json(std::string_view text) {
  return Parser(text).parse_document();
}

// Plain values are shown with their content, lists and objects only by kind, which keeps the
// phrase short. Strings go through dump, so quotes and control characters in them appear escaped.
std::string describe_value(const PosJson& value) {
  switch (value.type) {
    case PosJson::Type::Null:
      return "null";
    case PosJson::Type::Bool:
      return fmt::format("boolean `{}`", value.boolean ? "true" : "false");
    case PosJson::Type::Number:
      return fmt::format("number `{}`", value.text);
    case PosJson::Type::String:
      return fmt::format("string {}", Json(value.text).dump());
    case PosJson::Type::Array:
      return "sequence";
    case PosJson::Type::Object:
      return "map";
  }
  return "value";
}

namespace {

// Expects text that parse_number accepted, so it is not empty. Integers stay exact where 64 bits
// hold them, signed with a minus sign and unsigned without. A larger one, such as
// 18446744073709551616 (2^64), makes from_chars fail and falls through to the double below.
Json number_json(const std::string& text) {
  const bool integral = text.find_first_of(".eE") == std::string::npos;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (integral) {
    if (text.front() == '-') {
      std::int64_t signed_value = 0;
      if (auto [end, error] = std::from_chars(first, last, signed_value); error == std::errc() && end == last) {
        return Json(signed_value);
      }
    } else {
      std::uint64_t unsigned_value = 0;
      if (auto [end, error] = std::from_chars(first, last, unsigned_value); error == std::errc() && end == last) {
        return Json(unsigned_value);
      }
    }
  }
  // strtod rounds to the nearest double, as a JSON reader must; out-of-range values become infinite,
  // which JSON cannot hold, so they are kept as the largest finite value of their sign.
  double number = std::strtod(text.c_str(), nullptr);
  if (number == HUGE_VAL) number = std::numeric_limits<double>::max();
  if (number == -HUGE_VAL) number = std::numeric_limits<double>::lowest();
  return Json(number);
}

}  // namespace

// Drops the positions and converts recursively; for trees from the Parser, its depth limit bounds
// this recursion as well.
Json to_plain_json(const PosJson& value) {
  switch (value.type) {
    case PosJson::Type::Null:
      return Json();
    case PosJson::Type::Bool:
      return Json(value.boolean);
    case PosJson::Type::Number:
      return number_json(value.text);
    case PosJson::Type::String:
      return Json(value.text);
    case PosJson::Type::Array: {
      Json out = Json::array();
      for (const auto& item : value.items) out.push_back(to_plain_json(item));
      return out;
    }
    case PosJson::Type::Object: {
      // The last of repeated keys wins; std::string orders bytes as unsigned values.
      std::map<std::string, const PosJson*> members;
      // Stores pointers into `value`, which outlives the map, so nothing is converted for a key
      // that is later replaced: `{"a":1,"a":2}` converts just the 2.
      for (const auto& member : value.members) members[member.key] = &member.value;
      Json out = Json::object();
      for (const auto& [key, item] : members) out[key] = to_plain_json(*item);
      return out;
    }
  }
  return Json();
}

}  // namespace zolt::plugins::detail
