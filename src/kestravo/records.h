// The planner's records: missions, tasks, dependency edges, log entries, the settings a mission is
// created from, and the final report. Plain values; the store reads and writes them.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "kestravo/states.h"
#include "kestravo/verification.h"

namespace zolt::kestravo {

// One task's line in the report.
struct ReportTask {
  std::string key;
  std::string title;
  std::vector<std::string> files;   // repository-relative paths of the task's work
  std::optional<std::string> note;  // such as why the work was not integrated

  bool operator==(const ReportTask&) const = default;
};

struct Report {
  std::vector<ReportTask> integrated;
  std::vector<ReportTask> notIntegrated;
  // Failed tasks, and any task still pending, ready, running or verifying when the report was made.
  std::vector<ReportTask> failed;
  std::vector<ReportTask> blocked;
  std::vector<ReportTask> cancelled;
  std::optional<std::string> reviewBranch;
  std::optional<std::string> reviewPath;
  std::optional<std::string> reviewCommit;
  std::optional<Verification> finalVerification;
  bool unverified = false;  // the mission has no verification command
  std::string summary;

  bool operator==(const Report&) const = default;
};

// One row of kestravo_missions.
struct KestravoMission {
  std::string id;        // "om" and eight lower-case hex digits
  std::string repoRoot;  // top folder of the repository
  std::string folder;    // the workspace folder it was created in
  std::string objective;
  MissionState state = MissionState::Draft;
  std::string planner;  // agent id of the planner
  std::string worker;   // agent id of the workers
  WorkerMode mode;
  std::uint32_t maxParallel = 1;
  std::uint32_t maxRounds = 0;
  std::optional<std::string> verifyCommand;
  std::uint64_t verifyTimeoutSecs = 0;
  bool allowUncommitted = false;
  std::optional<std::string> worktreeMission;
  std::optional<std::string> plannerConversation;
  std::optional<Report> report;
  std::optional<std::string> error;  // the reason given with the last state change
  std::uint64_t createdMs = 0;
  std::uint64_t updatedMs = 0;

  bool operator==(const KestravoMission&) const = default;
};

// One row of kestravo_tasks.
struct KestravoTask {
  std::string id;  // mission id, "-", key
  std::string missionId;
  std::string key;
  std::uint32_t position = 0;  // place in the plan, from 0
  std::string title;
  std::string detail;
  std::vector<std::string> scope;  // repository-relative paths
  std::string engine;              // agent id that runs it
  TaskState state = TaskState::Pending;
  std::uint32_t rounds = 0;  // corrections sent after failed verifications
  std::optional<std::string> worktreeId;
  std::optional<std::string> conversationId;
  std::optional<std::string> summary;
  std::optional<Verification> verification;
  std::optional<std::string> error;
  std::optional<std::uint64_t> startedMs;   // last change from ready to running
  std::optional<std::uint64_t> finishedMs;  // reaching done, blocked, failed or cancelled
  std::uint64_t updatedMs = 0;

  bool operator==(const KestravoTask&) const = default;
};

// `fromTask` must be done before `toTask` starts.
struct KestravoEdge {
  std::string missionId;
  std::string fromTask;
  std::string toTask;

  bool operator==(const KestravoEdge&) const = default;
};

// One entry of a mission's log.
struct KestravoEvent {
  std::int64_t id = 0;
  std::string missionId;
  std::optional<std::string> taskId;  // none for mission-wide entries
  std::uint64_t atMs = 0;
  std::string kind;  // one lower-case word: "created", "planned", "started", ...
  std::optional<std::string> detail;

  bool operator==(const KestravoEvent&) const = default;
};

// What the interface sends to create a mission (the command argument `config`).
struct MissionConfig {
  std::string objective;
  std::string planner;
  std::string worker;
  WorkerMode mode;
  std::uint32_t maxParallel = 0;
  std::uint32_t maxRounds = 0;
  std::optional<std::string> verifyCommand;
  std::uint64_t verifyTimeoutSecs = 0;
  bool allowUncommitted = false;

  // `mode` and `verifyCommand` may be missing or null; the other seven keys are required.
  static std::expected<MissionConfig, std::string> from_json_value(const Json& value);
};

// A fresh mission id: "om" and the first eight hexadecimal digits of a random version-4 UUID.
std::string new_mission_id();

// A task's id: the mission id, "-", the task's key.
std::string task_id_of(std::string_view mission_id, std::string_view key);

}  // namespace zolt::kestravo
