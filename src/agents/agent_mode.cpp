/*
 * Turns permission modes and reasoning efforts into names and back, with two name tables as the
 * one source for both directions. JSON values go through a shared template that answers either the
 * enum value or an error text, and the argument readers add the case of no value given. The
 * tables, the enums and the kAll arrays have to agree in order and length.
 */
#include "agents/agent_mode.h"

#include <fmt/format.h>

namespace zolt::agents {

namespace {

// A name's position is its enum value: "plan" stands at 2, as AgentMode::Plan does. Reordering one
// side alone would silently swap modes.
constexpr std::array<std::string_view, 4> kModeNames = {"manual", "editAuto", "plan", "auto"};
constexpr std::array<std::string_view, 5> kEffortNames = {"low", "medium", "high", "xhigh", "max"};

// A map counts only when its single value is null: {"plan": null} gives "plan", found at index 2
// and cast to Plan, while {} and {"plan": 1} both get the map error.
template <typename Enum, std::size_t N>
std::expected<Enum, std::string> parse_variant(const Json& value, const std::array<std::string_view, N>& names) {
  std::string name;
  if (value.is_string()) {
    name = value.get<std::string>();
  } else if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) {
    name = value.begin().key();
  } else if (value.is_object()) {
    return std::unexpected(std::string("invalid type: map, expected map with a single key"));
  } else {
    return std::unexpected(base::invalid_type(value, "string or map"));
  }
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == name) return static_cast<Enum>(i);
  }
  std::string expected;
  for (std::size_t i = 0; i < N; ++i) {
    if (i) expected += ", ";
    expected += fmt::format("`{}`", names[i]);
  }
  return std::unexpected(fmt::format("unknown variant `{}`, expected one of {}", name, expected));
}

// Arguments that are not an object count as none, like a missing or null key; a present value that
// does not parse is an error.
template <typename T>
std::expected<std::optional<T>, std::string> parse_optional_arg(const Json& args, std::string_view key) {
  if (!args.is_object()) return std::optional<T>{};
  const auto found = args.find(key);
  if (found == args.end() || found->is_null()) return std::optional<T>{};
  auto value = base::json_to<T>(*found);
  if (!value) return std::unexpected(std::move(value).error());
  return std::optional<T>(*value);
}

}  // namespace

std::string_view mode_name(AgentMode mode) { return kModeNames[index_of(mode)]; }
std::string_view effort_name(ReasoningEffort effort) { return kEffortNames[index_of(effort)]; }

std::optional<AgentMode> mode_from_name(std::string_view name) {
  for (const auto mode : kAllModes) {
    if (mode_name(mode) == name) return mode;
  }
  return std::nullopt;
}

std::optional<ReasoningEffort> effort_from_name(std::string_view name) {
  for (const auto effort : kAllEfforts) {
    if (effort_name(effort) == name) return effort;
  }
  return std::nullopt;
}

std::expected<AgentMode, std::string> parse_mode_value(const Json& value) {
  return parse_variant<AgentMode>(value, kModeNames);
}

std::expected<ReasoningEffort, std::string> parse_effort_value(const Json& value) {
  return parse_variant<ReasoningEffort>(value, kEffortNames);
}

std::expected<std::optional<AgentMode>, std::string> parse_mode_arg(const Json& args) {
  return parse_optional_arg<AgentMode>(args, "mode");
}

std::expected<std::optional<ReasoningEffort>, std::string> parse_effort_arg(const Json& args) {
  return parse_optional_arg<ReasoningEffort>(args, "effort");
}

}  // namespace zolt::agents
