// Validation of a plan and the pieces it is made of: keys, titles, scope paths, depths.
#include "kestravo/plan.h"

#include <fmt/format.h>
#include <glib.h>

#include <algorithm>
#include <functional>
#include <set>
#include <unordered_map>

#include "base/code_points.h"
#include "base/json_convert.h"
#include "base/unicode.h"

namespace zolt::kestravo {

namespace {

AppError plan_error(std::string message) {
  return AppError::invalid_input(std::move(message));
}

// Full Unicode lower-casing (one character may become several).
std::string lower_case(std::string_view text) {
  // g_utf8_strdown requires valid UTF-8, so the input goes through lossy_utf8 first. The string it
  // returns belongs to the caller, which is why it is copied into `out` before g_free.
  const std::string valid = base::lossy_utf8(text);
  gchar* lowered = g_utf8_strdown(valid.data(), static_cast<gssize>(valid.size()));
  std::string out = lowered ? lowered : "";
  g_free(lowered);
  return out;
}

// Runs of white space become one space; nothing at either end.
std::string collapse_white_space(std::string_view text) {
  std::string out;
  bool gap = false;
  for (const auto& c : base::code_points(text)) {
    if (base::is_unicode_white_space(c.value)) {
      // White space only notes that a space is due; the space is written when another character
      // follows. With `out` still empty nothing is due, so leading runs vanish, and a trailing run
      // never finds its next character: "  a \n b " gives "a b".
      gap = !out.empty();
      continue;
    }
    if (gap) out.push_back(' ');
    gap = false;
    out.append(c.bytes);
  }
  return out;
}

bool has_control_character(std::string_view text) {
  for (const auto& c : base::code_points(text)) {
    if (base::is_control_character(c.value)) return true;
  }
  return false;
}

// Compares whole parts between slashes, so "a/../b" is caught while "a..b/c" passes.
bool has_dot_dot_part(std::string_view path) {
  std::size_t start = 0;
  // The `<=` lets the last part be looked at even when it is empty. For "a/.." the parts start at
  // 0 and 2; after the last one `start` is size + 1, which ends the loop.
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

std::string default_key(std::size_t number) {
  return fmt::format("t{}", number);
}

// Reads a list of exactly-typed strings for the interface's form.
std::expected<std::vector<std::string>, std::string> string_list(const Json& value) {
  return base::json_to<std::vector<std::string>>(value);
}

}  // namespace

// Counts and cuts by code point, not by byte, so a multi-byte character is never split. The
// ellipsis is part of the limit: "abcdefg" with n = 5 gives "abcd…".
std::string shorten(std::string_view text, std::size_t n) {
  const auto characters = base::code_points(text);
  if (characters.size() <= n) return std::string(text);
  std::string out;
  for (std::size_t i = 0; i + 1 < n; ++i) out.append(characters[i].bytes);
  out.append("\u2026");
  return out;
}

// Both task keys and the entries of dependsOn go through here, so a reference still matches its
// task after normalising. Characters outside the kept set are dropped, not replaced: " Fix API #2
// " gives "fixapi2". The limit counts kept characters, so two long keys that differ only after the
// 24th become equal, and validate_plan then refuses the plan.
std::string normalize_task_key(std::string_view text) {
  const std::string lowered = lower_case(base::trim_unicode_white_space(text));
  std::string key;
  for (const char c : lowered) {
    if (key.size() == kMaxTaskKey) break;
    const bool keep =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (keep) key.push_back(c);
  }
  return key;
}

std::optional<std::string> normalize_scope_path(std::string_view raw) {
  std::string path(base::trim_unicode_white_space(raw));
  // Back slashes are turned first so that the two loops below see a single form: ".\src\" becomes
  // "./src/", then "src/", then "src".
  std::replace(path.begin(), path.end(), '\\', '/');
  while (path.starts_with("./")) path.erase(0, 2);
  while (path.ends_with("/")) path.pop_back();
  // The checks look at the stripped path, so "./" and "/" are refused here as empty. The length
  // limit is in code points, not bytes.
  if (path.empty() || path.starts_with("/") || path.find(':') != std::string::npos || has_dot_dot_part(path) ||
      has_control_character(path) || base::code_point_count(path) > kMaxScopePath) {
    return std::nullopt;
  }
  return path;
}

// Walks the dependencies depth first and remembers each finished key in `known`. If b needs a and
// c needs b, the depths are a 1, b 2, c 3. A dependency that no task defines counts as depth 1 and
// also appears in the result, so a caller that minds must check for it beforehand.
Result<PlanDepths> plan_depths(const std::vector<PlannedTask>& tasks) {
  // Holds pointers into `tasks`, which must stay unchanged during the walk.
  std::unordered_map<std::string, const std::vector<std::string>*> needs;
  for (const auto& task : tasks) needs[task.key] = &task.dependsOn;  // a later task with the same key wins
  PlanDepths known;
  std::vector<std::string> path;

  // A std::function gives the lambda a name through which it can call itself.
  std::function<Result<std::uint32_t>(const std::string&)> depth_of =
      [&](const std::string& key) -> Result<std::uint32_t> {
    if (const auto found = known.find(key); found != known.end()) return found->second;
    // `path` holds the chain being walked now. A key met again there leads back to itself: when a
    // needs b and b needs a, the walk a, b, a stops here and names a. A dependency shared by two
    // tasks is no circle; its depth is already in `known` the second time.
    if (std::find(path.begin(), path.end(), key) != path.end()) {
      return std::unexpected(plan_error(fmt::format("the plan's dependencies go round in a circle through {}", key)));
    }
    path.push_back(key);
    std::uint32_t depth = 1;
    if (const auto entry = needs.find(key); entry != needs.end()) {
      for (const auto& dependency : *entry->second) {
        const std::uint32_t below = TRY(depth_of(dependency));
        depth = std::max(depth, below + 1);
      }
    }
    path.pop_back();
    known[key] = depth;
    return depth;
  };

  // Starts from every task, since no single task need reach all the others.
  for (const auto& task : tasks) TRY(depth_of(task.key));
  return known;
}

// Works in three passes: normalise every task, check that each dependency names another task of
// the plan, then measure the chains. Later passes rely on the earlier ones, and all of them see
// normalised keys.
Result<std::vector<PlannedTask>> validate_plan(const std::vector<PlannedTask>& tasks) {
  if (tasks.empty()) return std::unexpected(plan_error("the plan has no tasks"));
  if (tasks.size() > kMaxPlanTasks) {
    return std::unexpected(
        plan_error(fmt::format("the plan has {} tasks; a mission has at most {}", tasks.size(), kMaxPlanTasks)));
  }

  std::vector<PlannedTask> out;
  std::set<std::string> keys;
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    const PlannedTask& given = tasks[i];
    PlannedTask task;
    task.key = normalize_task_key(given.key);
    // Numbers count from 1, so a third task whose key is "###" becomes "t3". If another task
    // already took that key, the insert below refuses the plan.
    if (task.key.empty()) task.key = default_key(i + 1);
    if (!keys.insert(task.key).second) {
      return std::unexpected(plan_error("two tasks of the plan are called " + Json(task.key).dump()));
    }
    // White space is collapsed before shortening, so the limit applies to the text that is kept. A
    // title of nothing but white space ends up empty and fails the next check.
    task.title = shorten(collapse_white_space(given.title), kMaxTaskTitle);
    if (task.title.empty()) return std::unexpected(plan_error(fmt::format("task {} has no title", task.key)));
    for (const auto& entry : given.scope) {
      // Counts accepted entries only; once the scope is full, the rest are dropped without an
      // error, unlike surplus tasks.
      if (task.scope.size() == kMaxScopeEntries) break;
      auto path = normalize_scope_path(entry);
      // Unusable and repeated paths are skipped, not refused, so "src/" after "src" adds nothing
      // and a scope may end up empty.
      if (!path || std::find(task.scope.begin(), task.scope.end(), *path) != task.scope.end()) continue;
      task.scope.push_back(std::move(*path));
    }
    for (const auto& entry : given.dependsOn) {
      std::string dependency = normalize_task_key(entry);
      if (dependency.empty() ||
          std::find(task.dependsOn.begin(), task.dependsOn.end(), dependency) != task.dependsOn.end()) {
        continue;
      }
      task.dependsOn.push_back(std::move(dependency));
    }
    task.detail = shorten(base::trim_unicode_white_space(given.detail), kMaxTaskDetail);
    out.push_back(std::move(task));
  }

  // Needs the complete key set, because a task may depend on one listed after it.
  for (const auto& task : out) {
    for (const auto& dependency : task.dependsOn) {
      if (dependency == task.key)
        return std::unexpected(plan_error(fmt::format("task {} depends on itself", task.key)));
      if (!keys.contains(dependency)) {
        return std::unexpected(
            plan_error(fmt::format("task {} depends on {}, which is not in the plan", task.key, dependency)));
      }
    }
  }

  // Runs after the membership check, since plan_depths accepts unknown keys. Every key of `out` is
  // in its result, so the at() below finds each one.
  const PlanDepths depths = TRY(plan_depths(out));
  const PlannedTask* deepest = nullptr;
  std::uint32_t greatest = 0;
  for (const auto& task : out) {
    const std::uint32_t depth = depths.at(task.key);
    // The strict comparison keeps the earliest task among equally deep ones for the message.
    if (depth > greatest) {
      greatest = depth;
      deepest = &task;
    }
  }
  // A chain of 6 tasks passes and one of 7 is refused.
  if (deepest && greatest > kMaxPlanDepth) {
    return std::unexpected(plan_error(fmt::format("task {} ends a chain of {} tasks; chains have at most {}",
                                                  deepest->key, greatest, kMaxPlanDepth)));
  }
  return out;
}

// Checks only shape and types; blank titles, duplicate keys and limits are left to validate_plan.
std::expected<PlannedTask, std::string> PlannedTask::from_json_value(const Json& value) {
  if (value.is_array()) {
    // The exact size is checked before the elements are read by position.
    if (value.size() != 5) {
      return std::unexpected(
          fmt::format("invalid length {}, expected struct PlannedTask with 5 elements", value.size()));
    }
    auto key = base::json_to<std::string>(value[0]);
    if (!key) return std::unexpected(key.error());
    auto title = base::json_to<std::string>(value[1]);
    if (!title) return std::unexpected(title.error());
    auto detail = base::json_to<std::string>(value[2]);
    if (!detail) return std::unexpected(detail.error());
    auto scope = string_list(value[3]);
    if (!scope) return std::unexpected(scope.error());
    auto depends_on = string_list(value[4]);
    if (!depends_on) return std::unexpected(depends_on.error());
    return PlannedTask{std::move(*key), std::move(*title), std::move(*detail), std::move(*scope),
                       std::move(*depends_on)};
  }
  if (!value.is_object()) return std::unexpected(base::invalid_type(value, "struct PlannedTask"));
  auto key = base::json_field<std::string>(value, "key");
  if (!key) return std::unexpected(key.error());
  auto title = base::json_field<std::string>(value, "title");
  if (!title) return std::unexpected(title.error());
  auto detail = base::json_field<std::string>(value, "detail");
  if (!detail) return std::unexpected(detail.error());
  auto scope = base::json_field<std::vector<std::string>>(value, "scope");
  if (!scope) return std::unexpected(scope.error());
  auto depends_on = base::json_field<std::vector<std::string>>(value, "dependsOn");
  if (!depends_on) return std::unexpected(depends_on.error());
  return PlannedTask{std::move(*key), std::move(*title), std::move(*detail), std::move(*scope), std::move(*depends_on)};
}

}  // namespace zolt::kestravo
