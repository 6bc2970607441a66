// The plan of a mission: reading it out of a planner's free-text reply or the interface's JSON, and
// validating it (normalised keys, titles, scopes and dependencies; limits; no circles, no deep chains).
// Pure functions: no state, no locks, no database.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace zolt::kestravo {

inline constexpr std::size_t kMaxPlanTasks = 12;
inline constexpr std::uint32_t kMaxPlanDepth = 6;
inline constexpr std::size_t kMaxTaskKey = 24;
inline constexpr std::size_t kMaxTaskTitle = 100;
inline constexpr std::size_t kMaxTaskDetail = 4000;
inline constexpr std::size_t kMaxScopeEntries = 24;
inline constexpr std::size_t kMaxScopePath = 200;

struct PlannedTask {
  std::string key;
  std::string title;
  std::string detail;
  std::vector<std::string> scope;
  std::vector<std::string> dependsOn;

  bool operator==(const PlannedTask&) const = default;

  // The interface's form of one task: an object with all five keys ("key", "title", "detail" strings,
  // "scope" and "dependsOn" arrays of strings; other keys ignored), or an array of exactly the five values
  // in that order. The error is the reader's message naming the key.
  static std::expected<PlannedTask, std::string> from_json_value(const Json& value);
};

// Key to depth: 1 without dependencies, else one more than the deepest dependency.
using PlanDepths = std::map<std::string, std::uint32_t>;

// Finds the plan in a planner's reply (the last fenced block holding a JSON array or object, else the
// brace or bracket span of the whole reply), reads its tasks leniently and validates them.
// Errors are InvalidInput.
Result<std::vector<PlannedTask>> parse_plan_reply(std::string_view reply);

// Normalises and checks a plan; answers the normalised tasks in the input's order. Errors are
// InvalidInput, at the first failure.
Result<std::vector<PlannedTask>> validate_plan(const std::vector<PlannedTask>& tasks);

// Trimmed, lower-cased, only ASCII letters, digits, "-" and "_" kept, at most 24 of them; may be empty.
std::string normalize_task_key(std::string_view text);

// The depth of every key, or InvalidInput when the dependencies go round in a circle.
Result<PlanDepths> plan_depths(const std::vector<PlannedTask>& tasks);

// A text of more than n characters becomes its first n - 1 characters and "…"; shorter text is unchanged.
std::string shorten(std::string_view text, std::size_t n);

// A scope entry as kept in a plan: trimmed, "\" as "/", leading "./" and trailing "/" removed; nothing
// when it is empty, absolute, holds ":", a ".." part or a control character, or is too long.
std::optional<std::string> normalize_scope_path(std::string_view path);

}  // namespace zolt::kestravo
