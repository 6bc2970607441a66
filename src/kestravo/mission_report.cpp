/*
 * Works out how a mission ended and records it. mission_ending sorts the tasks into the report's
 * lists by state and, for done tasks, by what the integration did with their worktrees, and from
 * those lists it derives the summary, the final state and the closing event without touching the
 * store. finish_mission wraps it: it first stops the sessions still listed for the mission, then
 * loads the tasks, and finally writes the result in one transaction.
 */
#include "kestravo/mission_report.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/join.h"
#include "kestravo/store.h"
#include "kestravo/text_cut.h"
#include "store/connection.h"

namespace zolt::kestravo {

namespace {

// The pointer refers into the given vector and holds only while that vector is unchanged. Null
// means no item has the id.
template <typename T>
const T* find_by_id(const std::vector<T>& items, const std::string& id) {
  for (const auto& item : items) {
    if (item.id == id) return &item;
  }
  return nullptr;
}

// A worktree that is not in the list gets the list's length, one past the last real place, and so
// sorts behind all merged ones.
std::size_t merge_place(const std::vector<std::string>& integrated, const std::string& worktree) {
  const auto at = std::find(integrated.begin(), integrated.end(), worktree);
  return static_cast<std::size_t>(at - integrated.begin());
}

// Where a done task's work ended up, by its worktree in the integration result.
void sort_done_task(Report& report, const KestravoTask& task, const std::optional<IntegrationResult>& integration) {
  if (!integration) {
    report.notIntegrated.push_back(report_task_new(task, integration, "not merged"));
    return;
  }
  const git::IntegrationOutcome& outcome = integration->outcome;
  const std::string worktree = task.worktreeId.value_or("");
  // The outcome names worktrees, not tasks, so each lookup here goes by the task's worktree id.
  if (std::find(outcome.integrated.begin(), outcome.integrated.end(), worktree) != outcome.integrated.end()) {
    report.integrated.push_back(report_task_new(task, integration, std::nullopt));
    return;
  }
  if (const auto* conflict = find_by_id(outcome.conflicts, worktree)) {
    report.notIntegrated.push_back(report_task_new(
        task, integration, "conflicts with work merged before it in " + base::join(conflict->files, ", ")));
    return;
  }
  if (const auto* skipped = find_by_id(outcome.skipped, worktree)) {
    // The reason is compared as text. It must match the integration's wording exactly, or such a
    // task lands among those not integrated and the mission ends as failed.
    if (skipped->reason == "already integrated") {
      report.integrated.push_back(report_task_new(task, integration, std::nullopt));
    } else {
      report.notIntegrated.push_back(report_task_new(task, integration, skipped->reason));
    }
    return;
  }
  // The integration says nothing about this worktree, so the task counts as not integrated and
  // carries no note.
  report.notIntegrated.push_back(report_task_new(task, integration, std::nullopt));
}

// Reads the finished lists and the review branch, so the report must be filled first. With three
// tasks, one merged, one in conflict and one failed, k is 1 and m is 2: "1 of 3 tasks verified and
// merged into ...; 2 did not". Without a review branch it says that none got in.
std::string summary_of(const KestravoMission& mission, const Report& report, std::size_t n,
                       const std::optional<Verification>& verification) {
  const std::size_t k = report.integrated.size();
  std::string summary;
  if (report.reviewBranch && k >= 1) {
    summary = fmt::format("{} of {} task{} {} and merged into {}", k, n, plural(n),
                          mission.verifyCommand ? "verified" : "collected (not verified)", *report.reviewBranch);
  } else {
    summary = fmt::format("none of the {} task{} got into a review branch", n, plural(n));
  }
  if (verification) {
    summary += verification->passed ? "; the merged result passed its verification"
                                    : "; the merged result failed its verification";
  }
  const std::size_t m =
      report.failed.size() + report.blocked.size() + report.cancelled.size() + report.notIntegrated.size();
  if (m >= 1) summary += fmt::format("; {} did not", m);
  return summary;
}

}  // namespace

// The changed files are looked up by task id, unlike the worktree lookups above. Without an
// integration or an entry for the task, the file list stays as constructed.
ReportTask report_task_new(const KestravoTask& task, const std::optional<IntegrationResult>& integration,
                           std::optional<std::string> note) {
  ReportTask entry;
  entry.key = task.key;
  entry.title = task.title;
  if (integration) {
    if (const auto files = integration->changedFiles.find(task.id); files != integration->changedFiles.end()) {
      entry.files = files->second;
    }
  }
  entry.note = std::move(note);
  return entry;
}

// Each task goes into exactly one list of the report, so the list sizes add up to the number of
// tasks and n - k below cannot wrap around.
MissionEnding mission_ending(const KestravoMission& mission, const std::vector<KestravoTask>& tasks,
                             const std::optional<IntegrationResult>& integration,
                             const std::optional<Verification>& verification, const std::optional<std::string>& error) {
  MissionEnding ending;
  Report& report = ending.report;
  bool all_done = true;
  for (const auto& task : tasks) {
    switch (task.state) {
      case TaskState::Done:
        sort_done_task(report, task, integration);
        break;
      case TaskState::Blocked:
        report.blocked.push_back(report_task_new(task, integration, task.error));
        break;
      case TaskState::Cancelled:
        report.cancelled.push_back(report_task_new(task, integration, task.error));
        break;
      // Besides Failed, this takes a task in any state that is not final, such as Pending or
      // Running: once the mission ends, it counts as failed.
      default:
        report.failed.push_back(report_task_new(task, integration, task.error));
        break;
    }
    if (task.state != TaskState::Done) all_done = false;
  }
  if (integration) {
    const auto& order = integration->outcome.integrated;
    // Tasks skipped as already integrated have no place in the merge order and keep theirs after it.
    std::vector<std::pair<std::size_t, ReportTask>> placed;
    // Puts the merged tasks in merge order instead of plan order. If the outcome lists w2, w1 and
    // the tasks use w1, w2 and an already integrated w3, their places are 1, 0 and 2, so the
    // second task comes first and the third last. The sort is stable, so tasks sharing the last
    // place keep their plan order.
    for (auto& entry : report.integrated) {
      const KestravoTask* task = nullptr;
      for (const auto& candidate : tasks) {
        // Report entries carry the key but no id, so finding the task again relies on keys being
        // unique within the mission.
        if (candidate.key == entry.key) task = &candidate;
      }
      placed.emplace_back(merge_place(order, task ? task->worktreeId.value_or("") : ""), std::move(entry));
    }
    std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    report.integrated.clear();
    for (auto& [place, entry] : placed) report.integrated.push_back(std::move(entry));
    report.reviewBranch = integration->outcome.reviewBranch;
    report.reviewPath = integration->outcome.reviewPath;
    report.reviewCommit = integration->outcome.reviewCommit;
  }
  report.unverified = !mission.verifyCommand.has_value();
  report.finalVerification = verification;
  const std::size_t n = tasks.size();
  // Must follow the block above, which sets the review branch the summary names.
  report.summary = summary_of(mission, report, n, verification);

  const std::size_t k = report.integrated.size();
  // The order sets which cause is reported: a given error wins, then tasks missing from the review
  // branch, then a failed final verification. With three tasks and one merged, the second case
  // says "2 of 3 tasks did not get into the review branch".
  if (error) {
    ending.state = MissionState::Failed;
    ending.error = error;
  } else if (n >= 1 && (!all_done || !report.notIntegrated.empty())) {
    ending.state = MissionState::Failed;
    ending.error = fmt::format("{} of {} task{} did not get into the review branch", n - k, n, plural(n));
  } else if (!verification || verification->passed) {
    ending.state = MissionState::Done;
  } else {
    ending.state = MissionState::Failed;
    ending.error = "the merged result failed its verification";
  }
  if (ending.state == MissionState::Done) {
    ending.event_kind = "done";
    ending.event_detail = report.summary;
  } else {
    ending.event_kind = "failed";
    // Each branch that sets Failed also sets the error, so it can be dereferenced. Without tasks
    // the summary would add nothing, and the error stands alone.
    ending.event_detail = n >= 1 ? fmt::format("{}. {}", *ending.error, report.summary) : *ending.error;
  }
  return ending;
}

// Sessions are stopped before anything is written, and a failed load or write returns its error
// with the table entries already removed.
Result<void> finish_mission(RunnerTables& tables, AgentHost& host, store::Database& db, const KestravoMission& mission,
                            const std::optional<IntegrationResult>& integration,
                            const std::optional<Verification>& verification, const std::optional<std::string>& error) {
  tables.missionsUnderIntegration.erase(mission.id);
  if (const auto planner = tables.plannerSessions.find(mission.id); planner != tables.plannerSessions.end()) {
    const std::uint32_t session = planner->second.session;
    tables.plannerSessions.erase(planner);
    host.stop_session(session);
  }
  std::vector<KestravoTask> tasks;
  {
    // The lock lives only in this block, so it is released before the workers are stopped. Their
    // end may need the database.
    auto conn = db.lock();
    tasks = TRY(kestravo_tasks_load(*conn, mission.id));
  }
  for (const auto& task : tasks) {
    const auto worker = tables.workerSessions.find(task.id);
    if (worker == tables.workerSessions.end()) continue;
    const std::uint32_t session = worker->second.session;
    tables.workerSessions.erase(worker);
    host.stop_session(session);
  }
  const MissionEnding ending = mission_ending(mission, tasks, integration, verification, error);

  // The report, the final state and the closing entry are one change: a failure leaves none of them.
  auto conn = db.lock();
  auto transaction = TRY(store::Transaction::begin(*conn));
  // A mission that ended without tasks gets no report, only its state, error and closing event.
  if (!tasks.empty()) TRY(kestravo_mission_set_report(*conn, mission.id, ending.report));
  TRY(kestravo_mission_set_state(*conn, mission.id, ending.state, ending.error));
  TRY(kestravo_event_add(*conn, mission.id, std::nullopt, ending.event_kind, ending.event_detail));
  TRY(transaction.commit());
  return {};
}

}  // namespace zolt::kestravo
