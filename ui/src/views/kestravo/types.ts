// The planner's records as the page receives them (defined with the command wrappers in api/), under
// the names this view uses.

export type {
  KestravoEdge,
  KestravoEvent,
  KestravoMission,
  KestravoTask,
  MissionConfig,
  MissionState,
  MissionSummary,
  MissionView,
  PlannedTask,
  ReportTask,
  TaskCounts,
  TaskState,
  Report as MissionReport,
  WorktreeMission as ReviewMission,
} from "../../api/kestravo_types";
export type { Verification } from "../../api/pane_types";
export type { AgentMode as WorkerMode } from "../../api/chat_types";
