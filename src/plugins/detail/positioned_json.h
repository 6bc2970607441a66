// A JSON reader that keeps where each value stood in the text, so that a refused manifest can say the
// line and column of the problem, and that keeps repeated keys so the caller decides what they mean.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace zolt::plugins::detail {

// 1-based line and column; columns count characters, not bytes.
struct TextPos {
  std::size_t line = 1;
  std::size_t column = 1;
};

struct PosMember;

struct PosJson {
  enum class Type { Null, Bool, Number, String, Array, Object };
  Type type = Type::Null;
  TextPos pos;
  bool boolean = false;
  // The decoded string, or the number exactly as written.
  std::string text;
  std::vector<PosJson> items;
  // Members in file order; a repeated key appears once per occurrence.
  std::vector<PosMember> members;
};

struct PosMember {
  std::string key;
  TextPos key_pos;
  PosJson value;
};

// The message with " at line L column C" appended.
std::string at_position(std::string_view message, TextPos pos);

// One JSON value followed by nothing but white space; the error is a message ending with its position.
std::expected<PosJson, std::string> parse_positioned_json(std::string_view text);

// How a value is named in a type refusal: "null", "boolean `true`", "string \"x\"", "map" ...
std::string describe_value(const PosJson& value);

// The value as plain JSON: objects keep the last of repeated keys and hold their keys in byte order;
// a number without fraction or exponent that fits 64 bits stays an integer, any other is a double.
Json to_plain_json(const PosJson& value);

}  // namespace zolt::plugins::detail
