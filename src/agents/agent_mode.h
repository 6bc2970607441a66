// AgentMode and ReasoningEffort: the permission mode and reasoning effort of an agent start.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_convert.h"

namespace zolt::agents {

// In this order; catalogue tables are indexed by it.
enum class AgentMode { Manual, EditAuto, Plan, Auto };
// In this order; catalogue tables are indexed by it.
enum class ReasoningEffort { Low, Medium, High, XHigh, Max };

inline constexpr std::array<AgentMode, 4> kAllModes = {AgentMode::Manual, AgentMode::EditAuto, AgentMode::Plan,
                                                       AgentMode::Auto};
inline constexpr std::array<ReasoningEffort, 5> kAllEfforts = {ReasoningEffort::Low, ReasoningEffort::Medium,
                                                               ReasoningEffort::High, ReasoningEffort::XHigh,
                                                               ReasoningEffort::Max};

// "manual", "editAuto", "plan", "auto".
std::string_view mode_name(AgentMode mode);
// "low", "medium", "high", "xhigh", "max".
std::string_view effort_name(ReasoningEffort effort);

std::optional<AgentMode> mode_from_name(std::string_view name);
std::optional<ReasoningEffort> effort_from_name(std::string_view name);

inline std::size_t index_of(AgentMode mode) { return static_cast<std::size_t>(mode); }
inline std::size_t index_of(ReasoningEffort effort) { return static_cast<std::size_t>(effort); }

// Reads a mode given as a string ("plan") or as a map with that single key ({"plan": null}), with the
// texts the command interface answers for anything else.
std::expected<AgentMode, std::string> parse_mode_value(const Json& value);
std::expected<ReasoningEffort, std::string> parse_effort_value(const Json& value);

// The optional `mode` and `effort` arguments of a command: absent or null mean none.
std::expected<std::optional<AgentMode>, std::string> parse_mode_arg(const Json& args);
std::expected<std::optional<ReasoningEffort>, std::string> parse_effort_arg(const Json& args);

}  // namespace zolt::agents

namespace zolt::base {

// Lets command bodies take `std::optional<agents::AgentMode>` and the effort as keyed arguments.
template <>
struct JsonConvert<agents::AgentMode> {
  static std::expected<agents::AgentMode, std::string> from(const Json& value) {
    return agents::parse_mode_value(value);
  }
};

template <>
struct JsonConvert<agents::ReasoningEffort> {
  static std::expected<agents::ReasoningEffort, std::string> from(const Json& value) {
    return agents::parse_effort_value(value);
  }
};

}  // namespace zolt::base
