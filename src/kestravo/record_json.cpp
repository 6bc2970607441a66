/*
 * Turns mission records into JSON and reads some of them back. The writers give every object a
 * fixed set of keys, with null for an absent value. The readers are strict: they stop at the first
 * field that is missing or of the wrong type and return its message. Reports and scopes go both
 * ways, so their writer and reader must agree on keys and types. Missions, tasks, edges and events
 * are only written here, and MissionConfig is only read. Readers that start from text parse it
 * first and then work on the parsed value.
 */
#include "kestravo/record_json.h"

#include "base/json_convert.h"
#include "kestravo/detail/stored_json.h"

namespace zolt::kestravo {

namespace {

// A default Json is null, so an absent text keeps its key in the object.
Json optional_text(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json();
}

// Starts from an explicit array so that no tasks gives [] and not null, which read_report_tasks
// would refuse.
Json report_tasks_json(const std::vector<ReportTask>& tasks) {
  Json out = Json::array();
  for (const auto& task : tasks) out.push_back(report_task_to_json(task));
  return out;
}

// Reads one required or optional field into `out`, passing the reader's message on.
template <typename T>
bool read_field(const Json& object, std::string_view key, T& out, std::string& error) {
  auto value = base::json_field<T>(object, key);
  if (!value) {
    error = std::move(value).error();
    return false;
  }
  out = std::move(*value);
  return true;
}

// Mirrors report_task_to_json: a key renamed in one must be renamed in the other, or stored
// reports no longer read.
std::expected<ReportTask, std::string> report_task_from_json(const Json& value) {
  if (!value.is_object()) return std::unexpected(base::invalid_type(value, "struct ReportTask"));
  ReportTask task;
  std::string error;
  if (!read_field(value, "key", task.key, error) || !read_field(value, "title", task.title, error) ||
      !read_field(value, "files", task.files, error) || !read_field(value, "note", task.note, error)) {
    return std::unexpected(error);
  }
  return task;
}

// Unlike finalVerification, a task list must be present; a missing key and a null are both errors.
// Items are appended one at a time, so after a failure `out` may hold those read before it. The
// caller then drops the whole report.
bool read_report_tasks(const Json& object, std::string_view key, std::vector<ReportTask>& out, std::string& error) {
  const auto found = object.find(key);
  if (found == object.end()) {
    error = fmt::format("missing field `{}`", key);
    return false;
  }
  if (!found->is_array()) {
    error = base::invalid_type(*found, "a sequence");
    return false;
  }
  for (const auto& item : *found) {
    auto task = report_task_from_json(item);
    if (!task) {
      error = std::move(task).error();
      return false;
    }
    out.push_back(std::move(*task));
  }
  return true;
}

}  // namespace

Json mission_to_json(const KestravoMission& m) {
  Json out = Json::object();
  out["id"] = m.id;
  out["repoRoot"] = m.repoRoot;
  out["folder"] = m.folder;
  out["objective"] = m.objective;
  out["state"] = mission_state_text(m.state);
  out["planner"] = m.planner;
  out["worker"] = m.worker;
  // worker_mode_text may give no text, in which case the mode is written as null.
  out["mode"] = optional_text(worker_mode_text(m.mode));
  out["maxParallel"] = m.maxParallel;
  out["maxRounds"] = m.maxRounds;
  out["verifyCommand"] = optional_text(m.verifyCommand);
  out["verifyTimeoutSecs"] = m.verifyTimeoutSecs;
  out["allowUncommitted"] = m.allowUncommitted;
  out["worktreeMission"] = optional_text(m.worktreeMission);
  out["plannerConversation"] = optional_text(m.plannerConversation);
  // optional_text handles only strings, so a nested object needs its own choice between its JSON
  // and null.
  out["report"] = m.report ? report_to_json(*m.report) : Json();
  out["error"] = optional_text(m.error);
  out["createdMs"] = m.createdMs;
  out["updatedMs"] = m.updatedMs;
  return out;
}

Json task_to_json(const KestravoTask& t) {
  Json out = Json::object();
  out["id"] = t.id;
  out["missionId"] = t.missionId;
  out["key"] = t.key;
  out["position"] = t.position;
  out["title"] = t.title;
  out["detail"] = t.detail;
  // Written as a real array, not as the text that scope_to_json_text makes.
  out["scope"] = t.scope;
  out["engine"] = t.engine;
  out["state"] = task_state_text(t.state);
  out["rounds"] = t.rounds;
  out["worktreeId"] = optional_text(t.worktreeId);
  out["conversationId"] = optional_text(t.conversationId);
  out["summary"] = optional_text(t.summary);
  out["verification"] = t.verification ? verification_to_json(*t.verification) : Json();
  out["error"] = optional_text(t.error);
  // Null while the task has no start time; the finish time works the same way.
  out["startedMs"] = optional_json(t.startedMs);
  out["finishedMs"] = optional_json(t.finishedMs);
  out["updatedMs"] = t.updatedMs;
  return out;
}

Json edge_to_json(const KestravoEdge& edge) {
  Json out = Json::object();
  out["fromTask"] = edge.fromTask;
  out["toTask"] = edge.toTask;
  return out;
}

// taskId is null for an event that belongs to no single task, and detail may be null too.
Json event_to_json(const KestravoEvent& event) {
  Json out = Json::object();
  out["id"] = event.id;
  out["missionId"] = event.missionId;
  out["taskId"] = optional_text(event.taskId);
  out["atMs"] = event.atMs;
  out["kind"] = event.kind;
  out["detail"] = optional_text(event.detail);
  return out;
}

Json report_task_to_json(const ReportTask& task) {
  Json out = Json::object();
  out["key"] = task.key;
  out["title"] = task.title;
  out["files"] = task.files;
  out["note"] = optional_text(task.note);
  return out;
}

// Writes every key on each call, including empty lists and nulls. report_from_json_value refuses a
// report that lacks one of the five lists, so a further list read the same way would make reports
// stored before it unreadable.
Json report_to_json(const Report& r) {
  Json out = Json::object();
  out["integrated"] = report_tasks_json(r.integrated);
  out["notIntegrated"] = report_tasks_json(r.notIntegrated);
  out["failed"] = report_tasks_json(r.failed);
  out["blocked"] = report_tasks_json(r.blocked);
  out["cancelled"] = report_tasks_json(r.cancelled);
  out["reviewBranch"] = optional_text(r.reviewBranch);
  out["reviewPath"] = optional_text(r.reviewPath);
  out["reviewCommit"] = optional_text(r.reviewCommit);
  out["finalVerification"] = r.finalVerification ? verification_to_json(*r.finalVerification) : Json();
  out["unverified"] = r.unverified;
  out["summary"] = r.summary;
  return out;
}

// Fills a local report and returns it only when everything has been read, so a caller never
// receives a partly filled one.
std::expected<Report, std::string> report_from_json_value(const Json& value) {
  if (!value.is_object()) return std::unexpected(base::invalid_type(value, "struct Report"));
  Report r;
  std::string error;
  // The chain runs in this order, so a report with several bad fields is described by the first of
  // them.
  if (!read_report_tasks(value, "integrated", r.integrated, error) ||
      !read_report_tasks(value, "notIntegrated", r.notIntegrated, error) ||
      !read_report_tasks(value, "failed", r.failed, error) || !read_report_tasks(value, "blocked", r.blocked, error) ||
      !read_report_tasks(value, "cancelled", r.cancelled, error) ||
      !read_field(value, "reviewBranch", r.reviewBranch, error) ||
      !read_field(value, "reviewPath", r.reviewPath, error) ||
      !read_field(value, "reviewCommit", r.reviewCommit, error)) {
    return std::unexpected(error);
  }
  // A missing key and a null both leave finalVerification empty. Any other value must satisfy its
  // own reader, whose message is passed on unchanged.
  const auto final_verification = value.find("finalVerification");
  if (final_verification != value.end() && !final_verification->is_null()) {
    auto verification = verification_from_json_value(*final_verification);
    if (!verification) return std::unexpected(verification.error());
    r.finalVerification = std::move(*verification);
  }
  if (!read_field(value, "unverified", r.unverified, error) || !read_field(value, "summary", r.summary, error)) {
    return std::unexpected(error);
  }
  return r;
}

// Fails in two ways, with text that does not parse or with JSON of the wrong shape, and both come
// back as a plain message.
std::expected<Report, std::string> report_from_json(std::string_view text) {
  auto value = detail::parse_stored_json(text);
  if (!value) return std::unexpected(value.error());
  return report_from_json_value(*value);
}

// Read back by scope_from_json_text. The entries are written as given, without normalising or
// removing duplicates.
std::string scope_to_json_text(const std::vector<std::string>& scope) {
  return compact(Json(scope));
}

// One element that is not a string fails the whole list; nothing is skipped, in contrast to the
// lenient reading of a planner's reply.
std::expected<std::vector<std::string>, std::string> scope_from_json_text(std::string_view text) {
  auto value = detail::parse_stored_json(text);
  if (!value) return std::unexpected(value.error());
  return base::json_to<std::vector<std::string>>(*value);
}

// Looks at shape and types only, so a number of the right type is accepted here whatever its size
// means for the mission. Keys not listed are ignored.
std::expected<MissionConfig, std::string> MissionConfig::from_json_value(const Json& value) {
  if (!value.is_object()) return std::unexpected(base::invalid_type(value, "struct MissionConfig"));
  MissionConfig c;
  std::string error;
  if (!read_field(value, "objective", c.objective, error) || !read_field(value, "planner", c.planner, error) ||
      !read_field(value, "worker", c.worker, error) || !read_field(value, "mode", c.mode, error) ||
      !read_field(value, "maxParallel", c.maxParallel, error) || !read_field(value, "maxRounds", c.maxRounds, error) ||
      !read_field(value, "verifyCommand", c.verifyCommand, error) ||
      !read_field(value, "verifyTimeoutSecs", c.verifyTimeoutSecs, error) ||
      !read_field(value, "allowUncommitted", c.allowUncommitted, error)) {
    return std::unexpected(error);
  }
  return c;
}

}  // namespace zolt::kestravo
