// Reads one JSON object of a manifest as a record: refuses other JSON types, repeated keys and keys the
// record does not list (naming the allowed ones), and reads its fields with positioned messages.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "plugins/detail/positioned_json.h"

namespace zolt::plugins::detail {

using Decoded = std::expected<void, std::string>;

// "invalid type: {what the value is}, expected {expected}" at the value's position.
std::string type_refusal(const PosJson& value, std::string_view expected);

class RecordReader {
 public:
  // `what` names the record in type refusals ("a plugin manifest"); `allowed` in table order.
  static std::expected<RecordReader, std::string> open(const PosJson& value, std::string_view what,
                                                       std::span<const std::string_view> allowed);

  // The member's value, or nullptr when the key is absent.
  const PosJson* find(std::string_view key) const;

  std::expected<std::string, std::string> required_string(std::string_view key) const;
  // Absent and null both give nothing.
  std::expected<std::optional<std::string>, std::string> optional_string(std::string_view key) const;
  // An array when present (never null); nullptr when absent.
  std::expected<const PosJson*, std::string> optional_array(std::string_view key) const;

  const PosJson& value() const { return *m_value; }

 private:
  explicit RecordReader(const PosJson& value) : m_value(&value) {}
  const PosJson* m_value;
};

}  // namespace zolt::plugins::detail
