// The JSON forms of the planner's records: what the interface receives and what text columns hold.
// Keys are camelCase in field order, absent values are null; dump() of these values is compact.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "kestravo/records.h"

namespace zolt::kestravo {

// The nineteen keys of a mission; `state` and `mode` as text, `report` an object or null.
Json mission_to_json(const KestravoMission& mission);
// The eighteen keys of a task; `scope` an array, `verification` an object or null.
Json task_to_json(const KestravoTask& task);
// {"fromTask", "toTask"}.
Json edge_to_json(const KestravoEdge& edge);
// {"id", "missionId", "taskId", "atMs", "kind", "detail"}.
Json event_to_json(const KestravoEvent& event);

// {"key", "title", "files", "note"}.
Json report_task_to_json(const ReportTask& task);
// The eleven keys of a report; each list an array of report tasks.
Json report_to_json(const Report& report);

// Reads a report back: the five lists, `unverified` and `summary` are required; the review fields and
// `finalVerification` may be missing or null; in each task `note` may be missing or null; unknown keys
// are skipped.
std::expected<Report, std::string> report_from_json_value(const Json& value);
// The stored text of a report: one object and nothing after it but white space.
std::expected<Report, std::string> report_from_json(std::string_view text);

// A task's scope as stored: a compact JSON array of strings ("[]" when empty).
std::string scope_to_json_text(const std::vector<std::string>& scope);
std::expected<std::vector<std::string>, std::string> scope_from_json_text(std::string_view text);

// The compact text of a value, as the text columns hold it.
inline std::string compact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace zolt::kestravo
