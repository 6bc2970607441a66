// Finding and reading the plan in a planner agent's free-text reply. The reader is lenient: it takes
// the plan from the last fenced block that holds JSON, else from the brace or bracket span of the
// reply, and accepts several names for each field.
#include <fmt/format.h>

#include <initializer_list>

#include "base/code_points.h"
#include "kestravo/plan.h"

namespace zolt::kestravo {

namespace {

constexpr std::string_view kFence = "```";

// The texts between pairs of fences, in the order found; an unclosed last fence ends the scan.
std::vector<std::string_view> fenced_blocks(std::string_view reply) {
  std::vector<std::string_view> blocks;
  std::size_t at = 0;
  while (true) {
    const std::size_t open = reply.find(kFence, at);
    if (open == std::string_view::npos) break;
    std::size_t start = open + kFence.size();
    // A language tag on the fence's own line is skipped with the line.
    if (const std::size_t line_end = reply.find('\n', start); line_end != std::string_view::npos) {
      start = line_end + 1;
    }
    const std::size_t close = reply.find(kFence, start);
    if (close == std::string_view::npos) break;
    blocks.push_back(reply.substr(start, close - start));
    at = close + kFence.size();
  }
  return blocks;
}

// One JSON value with nothing but white space after it.
std::optional<Json> parse_value(std::string_view text) {
  Json value = Json::parse(text.begin(), text.end(), nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

// The span from the first `open` to the last `close`, parsed, when both exist in that order.
std::optional<Json> parse_span(std::string_view reply, char open, char close) {
  const std::size_t first = reply.find(open);
  const std::size_t last = reply.rfind(close);
  if (first == std::string_view::npos || last == std::string_view::npos || last < first) return std::nullopt;
  return parse_value(reply.substr(first, last - first + 1));
}

std::optional<Json> find_plan_json(std::string_view reply) {
  const auto blocks = fenced_blocks(reply);
  for (auto block = blocks.rbegin(); block != blocks.rend(); ++block) {
    auto value = parse_value(base::trim_unicode_white_space(*block));
    if (value && (value->is_array() || value->is_object())) return value;
  }
  const std::size_t bracket = reply.find('[');
  const std::size_t brace = reply.find('{');
  const bool braces_first = bracket == std::string_view::npos || (brace != std::string_view::npos && brace <= bracket);
  if (braces_first) {
    if (auto value = parse_span(reply, '{', '}')) return value;
    return parse_span(reply, '[', ']');
  }
  if (auto value = parse_span(reply, '[', ']')) return value;
  return parse_span(reply, '{', '}');
}

// The first of `names` present in the object, whatever its value.
const Json* first_present(const Json& object, std::initializer_list<std::string_view> names) {
  for (const auto name : names) {
    const auto found = object.find(name);
    if (found != object.end()) return &*found;
  }
  return nullptr;
}

std::string text_or_empty(const Json* value) {
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

// A string split at every ","; an array's strings and numbers; anything else nothing.
std::vector<std::string> lenient_list(const Json* value) {
  std::vector<std::string> out;
  if (!value) return out;
  if (value->is_string()) {
    const std::string text = value->get<std::string>();
    std::size_t start = 0;
    while (true) {
      const std::size_t comma = text.find(',', start);
      out.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    return out;
  }
  if (!value->is_array()) return out;
  for (const auto& item : *value) {
    if (item.is_string()) {
      out.push_back(item.get<std::string>());
    } else if (item.is_number()) {
      out.push_back(item.dump());
    }
  }
  return out;
}

PlannedTask read_reply_task(const Json& object, std::size_t number) {
  PlannedTask task;
  const Json* key = first_present(object, {"id", "key"});
  if (key && key->is_string()) {
    task.key = key->get<std::string>();
  } else if (key && key->is_number()) {
    task.key = key->dump();
  } else {
    task.key = fmt::format("t{}", number);
  }
  task.title = text_or_empty(first_present(object, {"title", "name"}));
  task.detail = text_or_empty(first_present(object, {"detail", "description", "details", "instructions"}));
  task.scope = lenient_list(first_present(object, {"scope", "files", "paths"}));
  task.dependsOn = lenient_list(first_present(object, {"dependsOn", "depends_on", "dependencies", "deps"}));
  return task;
}

}  // namespace

Result<std::vector<PlannedTask>> parse_plan_reply(std::string_view reply) {
  const auto plan = find_plan_json(reply);
  if (!plan) return std::unexpected(AppError::invalid_input("the planner's reply holds no JSON plan"));
  const Json* list = &*plan;
  if (plan->is_object()) {
    const auto tasks = plan->find("tasks");
    if (tasks == plan->end() || !tasks->is_array()) {
      return std::unexpected(AppError::invalid_input("the plan has no \"tasks\" list"));
    }
    list = &*tasks;
  }
  std::vector<PlannedTask> tasks;
  std::size_t number = 0;
  for (const auto& item : *list) {
    ++number;
    if (!item.is_object()) {
      return std::unexpected(AppError::invalid_input(fmt::format("task {} of the plan is not an object", number)));
    }
    tasks.push_back(read_reply_task(item, number));
  }
  return validate_plan(tasks);
}

}  // namespace zolt::kestravo
