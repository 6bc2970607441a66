// The end of a mission: its report, its final state and the closing log entry, and finish_mission,
// which stops what the mission still runs and writes all of it at once.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "kestravo/agent_host.h"
#include "kestravo/records.h"
#include "kestravo/state.h"
#include "store/database.h"

namespace zolt::kestravo {

// What a mission ends with: the report, the final state (done or failed) and its error.
struct MissionEnding {
  Report report;
  MissionState state = MissionState::Failed;
  std::optional<std::string> error;
  // The closing log entry: kind "done" or "failed" and its detail.
  std::string event_kind;
  std::string event_detail;
};

// One task's line in the report: its key, title, the files the integration attributes to it and a note.
ReportTask report_task_new(const KestravoTask& task, const std::optional<IntegrationResult>& integration,
                           std::optional<std::string> note);

// Sorts the tasks (in plan order) into the report's lists, writes the summary and decides the outcome.
MissionEnding mission_ending(const KestravoMission& mission, const std::vector<KestravoTask>& tasks,
                             const std::optional<IntegrationResult>& integration,
                             const std::optional<Verification>& verification, const std::optional<std::string>& error);

// Ends the mission: stops its planner and worker sessions, then, in one transaction, stores the report
// (when it has tasks), sets the mission done or failed and adds the closing entry. Called with the
// runner lock held (the runner tables are in `tables`) and the database lock released.
Result<void> finish_mission(RunnerTables& tables, AgentHost& host, store::Database& db, const KestravoMission& mission,
                            const std::optional<IntegrationResult>& integration,
                            const std::optional<Verification>& verification, const std::optional<std::string>& error);

}  // namespace zolt::kestravo
