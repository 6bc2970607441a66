/*
 * Checks the shape of a parsed object once, in `open`, and then hands out its fields one at a
 * time. Because `open` lets no key through twice, `find` can stop at its first match and the field
 * readers built on it need not deal with repeats. Refusals carry the position of the offending key
 * or value; a missing field has none, so it is reported at the position of its object.
 */
#include "plugins/detail/record_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

namespace zolt::plugins::detail {

std::string type_refusal(const PosJson& value, std::string_view expected) {
  return at_position(fmt::format("invalid type: {}, expected {}", describe_value(value), expected), value.pos);
}

std::expected<RecordReader, std::string> RecordReader::open(const PosJson& value, std::string_view what,
                                                            std::span<const std::string_view> allowed) {
  if (value.type != PosJson::Type::Object) return std::unexpected(type_refusal(value, what));
  std::unordered_set<std::string_view> seen;
  for (const auto& member : value.members) {
    // Unknown keys are looked for before repeated ones: with only `id` allowed, an object holding
    // `x` twice is refused at the first `x` as unknown, not at the second as a duplicate.
    if (std::find(allowed.begin(), allowed.end(), member.key) == allowed.end()) {
      std::string list;
      for (const auto key : allowed) list += fmt::format("{}`{}`", list.empty() ? "" : ", ", key);
      return std::unexpected(at_position(
          fmt::format("unknown field {}, expected one of {}", Json(member.key).dump(), list), member.key_pos));
    }
    if (!seen.insert(member.key).second) {
      return std::unexpected(at_position(fmt::format("duplicate field `{}`", member.key), member.key_pos));
    }
  }
  // The reader keeps a pointer to `value`, not a copy, so the parsed tree must outlive the reader
  // and the pointers it gives out.
  return RecordReader(value);
}

const PosJson* RecordReader::find(std::string_view key) const {
  for (const auto& member : m_value->members) {
    if (member.key == key) return &member.value;
  }
  return nullptr;
}

std::expected<std::string, std::string> RecordReader::required_string(std::string_view key) const {
  const PosJson* found = find(key);
  if (!found) return std::unexpected(at_position(fmt::format("missing field `{}`", key), m_value->pos));
  if (found->type != PosJson::Type::String) return std::unexpected(type_refusal(*found, "a string"));
  return found->text;
}

std::expected<std::optional<std::string>, std::string> RecordReader::optional_string(std::string_view key) const {
  const PosJson* found = find(key);
  if (!found || found->type == PosJson::Type::Null) return std::optional<std::string>();
  if (found->type != PosJson::Type::String) return std::unexpected(type_refusal(*found, "a string"));
  return std::optional<std::string>(found->text);
}

std::expected<const PosJson*, std::string> RecordReader::optional_array(std::string_view key) const {
  const PosJson* found = find(key);
  if (!found) return nullptr;
  // Null is not taken as absent here, unlike in `optional_string`: it fails this check and is
  // refused.
  if (found->type != PosJson::Type::Array) return std::unexpected(type_refusal(*found, "a sequence"));
  return found;
}

}  // namespace zolt::plugins::detail
