// Reading typed values out of JSON with serde-style descriptions of a mismatch
// ("invalid type: string \"x\", expected u16"), as the command interface reports them.
#pragma once

#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "base/json.h"

namespace zolt::base {

// How a JSON value is described when it is not what was expected.
std::string describe_json_value(const Json& value);

// For a value of the wrong kind. An integer that is merely out of range gets an "invalid value"
// message from the integer converter instead.
std::string invalid_type(const Json& value, std::string_view expected);

// Declared without a body, so converting to a type that has no specialisation fails to compile.
template <typename T>
struct JsonConvert;

// Lets json_field decide at compile time whether an absent field is an error.
template <typename T>
inline constexpr bool is_optional_v = false;
template <typename T>
inline constexpr bool is_optional_v<std::optional<T>> = true;  // specialise, or give the type a `from_json_value` found by argument lookup

// Containers and optionals call this again for what they hold, so nested types such as a vector of
// optionals convert without further code.
template <typename T>
std::expected<T, std::string> json_to(const Json& value) {
  return JsonConvert<T>::from(value);
}

template <typename T>
constexpr std::string_view integer_name() {
  // long long is tested beside int64_t because they are distinct types where int64_t is long.
  // Whatever is not listed falls through to "u64".
  if constexpr (std::is_same_v<T, std::int8_t>) return "i8";
  else if constexpr (std::is_same_v<T, std::int16_t>) return "i16";
  else if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
  else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, long long>) return "i64";
  else if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
  else if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
  else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
  else return "u64";
}

template <typename T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
struct JsonConvert<T> {
  static std::expected<T, std::string> from(const Json& value) {
    const std::string_view name = integer_name<T>();
    // This test must come first: is_number_integer is also true for unsigned values, and reading
    // one above the int64 maximum as signed would give a wrong number.
    if (value.is_number_unsigned()) {
      const auto number = value.get<std::uint64_t>();
      // For a u16 the maximum is 65535, so 70000 is refused with "invalid value: integer `70000`,
      // expected u16" rather than cut down to 4464 by the cast.
      if (number > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
        return std::unexpected(fmt::format("invalid value: integer `{}`, expected {}", number, name));
      }
      return static_cast<T>(number);
    }
    if (value.is_number_integer()) {
      const auto number = value.get<std::int64_t>();
      // For an unsigned T the minimum is 0, so -1 fails here. The upper bound is compared as
      // unsigned because the maximum of a u64 does not fit in an int64.
      if (number < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
          (number > 0 && static_cast<std::uint64_t>(number) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))) {
        return std::unexpected(fmt::format("invalid value: integer `{}`, expected {}", number, name));
      }
      return static_cast<T>(number);
    }
    // Floating point numbers end up here too, even whole ones such as 3.0.
    return std::unexpected(invalid_type(value, name));
  }
};

template <>
struct JsonConvert<bool> {
  static std::expected<bool, std::string> from(const Json& value) {
    if (!value.is_boolean()) return std::unexpected(invalid_type(value, "a boolean"));
    return value.get<bool>();
  }
};

template <>
struct JsonConvert<double> {
  static std::expected<double, std::string> from(const Json& value) {
    // Integers are accepted as well; beyond 2^53 they may be rounded.
    if (!value.is_number()) return std::unexpected(invalid_type(value, "f64"));
    return value.get<double>();
  }
};

template <>
struct JsonConvert<std::string> {
  static std::expected<std::string, std::string> from(const Json& value) {
    if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
    return value.get<std::string>();
  }
};

template <>
struct JsonConvert<Json> {
  // Accepts a value of any kind, null included, and returns a copy.
  static std::expected<Json, std::string> from(const Json& value) { return value; }
};

template <typename T>
struct JsonConvert<std::optional<T>> {
  static std::expected<std::optional<T>, std::string> from(const Json& value) {
    // Only null gives an empty optional; a value of the wrong type is still an error.
    if (value.is_null()) return std::optional<T>{};
    auto inner = json_to<T>(value);
    if (!inner) return std::unexpected(std::move(inner).error());
    return std::optional<T>(std::move(*inner));
  }
};

template <typename T>
struct JsonConvert<std::vector<T>> {
  static std::expected<std::vector<T>, std::string> from(const Json& value) {
    if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
    std::vector<T> out;
    out.reserve(value.size());
    for (const auto& item : value) {
      auto converted = json_to<T>(item);
      // The first bad element ends the conversion, and its error is passed on without the position
      // in the array.
      if (!converted) return std::unexpected(std::move(converted).error());
      out.push_back(std::move(*converted));
    }
    return out;
  }
};

// The result is sorted by key, so the order of the fields in the JSON object is lost.
template <typename T>
struct JsonConvert<std::map<std::string, T>> {
  static std::expected<std::map<std::string, T>, std::string> from(const Json& value) {
    if (!value.is_object()) return std::unexpected(invalid_type(value, "a map"));
    std::map<std::string, T> out;
    for (const auto& [key, item] : value.items()) {
      auto converted = json_to<T>(item);
      if (!converted) return std::unexpected(std::move(converted).error());
      out.emplace(key, std::move(*converted));
    }
    return out;
  }
};

// Types with `static std::expected<T, std::string> from_json_value(const Json&)`.
template <typename T>
  requires requires(const Json& value) {
    { T::from_json_value(value) } -> std::same_as<std::expected<T, std::string>>;
  }
// The return type must match exactly; otherwise this specialisation does not apply and the type
// counts as having no converter.
struct JsonConvert<T> {
  static std::expected<T, std::string> from(const Json& value) { return T::from_json_value(value); }
};

// Reads a struct's field: serde's "missing field `x`" when absent (unless optional), else the field's
// own conversion error.
template <typename T>
std::expected<T, std::string> json_field(const Json& object, std::string_view key) {
  // On a value that is not an object find returns end, so it is treated like an object without the
  // field.
  const auto found = object.find(key);
  if (found == object.end()) {
    if constexpr (is_optional_v<T>) {
      return T{};
    } else {
      return std::unexpected(fmt::format("missing field `{}`", key));
    }
  }
  // A field that is present but null comes here: an optional becomes empty, while a u16 gives
  // "invalid type: null, expected u16".
  return json_to<T>(*found);
}

}  // namespace zolt::base
