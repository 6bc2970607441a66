// The shapes the KESTRAVO planner commands send and answer, keys in the order the back end writes them.
// Absent values come as null, never as missing keys.

import type { AgentMode } from "./chat_types";
import type { Verification } from "./pane_types";

export type MissionState =
  | "draft"
  | "planning"
  | "ready"
  | "running"
  | "integrating"
  | "verifying"
  | "done"
  | "failed"
  | "cancelled";

export type TaskState = "pending" | "ready" | "running" | "verifying" | "done" | "blocked" | "failed" | "cancelled";

// The agents whose progress the planner can follow.
export type KestravoEngine = "claude" | "codex";

// Missions that the runner is still moving on its own; the views refresh these.
export const MISSION_STATES_AT_WORK: readonly MissionState[] = ["planning", "running", "integrating", "verifying"];

// One task of a finished mission's report.
export interface ReportTask {
  key: string;
  title: string;
  // Repository-relative paths the task's work changed.
  files: string[];
  note: string | null;
}

export interface Report {
  integrated: ReportTask[];
  notIntegrated: ReportTask[];
  failed: ReportTask[];
  blocked: ReportTask[];
  cancelled: ReportTask[];
  reviewBranch: string | null;
  reviewPath: string | null;
  reviewCommit: string | null;
  finalVerification: Verification | null;
  // The mission had no verification command, so its results were collected without one.
  unverified: boolean;
  summary: string;
}

export interface KestravoMission {
  id: string;
  repoRoot: string;
  folder: string;
  objective: string;
  state: MissionState;
  planner: string;
  worker: string;
  mode: AgentMode | null;
  maxParallel: number;
  maxRounds: number;
  verifyCommand: string | null;
  verifyTimeoutSecs: number;
  allowUncommitted: boolean;
  worktreeMission: string | null;
  plannerConversation: string | null;
  report: Report | null;
  error: string | null;
  createdMs: number;
  updatedMs: number;
}

export interface KestravoTask {
  id: string;
  missionId: string;
  key: string;
  position: number;
  title: string;
  detail: string;
  scope: string[];
  engine: string;
  state: TaskState;
  // Corrections sent after failed verifications.
  rounds: number;
  worktreeId: string | null;
  conversationId: string | null;
  summary: string | null;
  verification: Verification | null;
  error: string | null;
  startedMs: number | null;
  finishedMs: number | null;
  updatedMs: number;
}

// `fromTask` must be done before `toTask` starts (task ids).
export interface KestravoEdge {
  fromTask: string;
  toTask: string;
}

export interface KestravoEvent {
  id: number;
  missionId: string;
  taskId: string | null;
  atMs: number;
  kind: string;
  detail: string | null;
}

// Counts of a mission's tasks; pending and ready tasks count only in `total`.
export interface TaskCounts {
  total: number;
  done: number;
  // running or verifying
  busy: number;
  // blocked, failed or cancelled
  stopped: number;
}

export interface MissionSummary {
  mission: KestravoMission;
  counts: TaskCounts;
}

// The worktree mission that holds the tasks' worktrees and the review branch.
export interface WorktreeMission {
  id: string;
  repoRoot: string;
  baseCommit: string;
  baseBranch: string | null;
  objective: string | null;
  reviewBranch: string;
  reviewPath: string | null;
  reviewCommit: string | null;
  createdMs: number;
  updatedMs: number;
}

export interface MissionView {
  mission: KestravoMission;
  // In plan order.
  tasks: KestravoTask[];
  edges: KestravoEdge[];
  // The newest 200 log entries, oldest first.
  events: KestravoEvent[];
  // Task id to the chat session id of the task's latest worker session.
  sessions: Record<string, number>;
  plannerSession: number | null;
  review: WorktreeMission | null;
}

// One task of a plan as the page sends it: key 1-24 of a-z 0-9 - _, title one line of at most 100
// characters, detail at most 4000, scope at most 24 repository-relative paths, dependsOn keys of the plan.
export interface PlannedTask {
  key: string;
  title: string;
  detail: string;
  scope: string[];
  dependsOn: string[];
}

// The settings of a new mission: objective 1-6000 characters; maxParallel 1-4; maxRounds 0-3;
// verifyCommand one line of at most 500 characters (blank: none); verifyTimeoutSecs 10-3600; mode not "plan".
export interface MissionConfig {
  objective: string;
  planner: KestravoEngine;
  worker: KestravoEngine;
  mode: Exclude<AgentMode, "plan"> | null;
  maxParallel: number;
  maxRounds: number;
  verifyCommand: string | null;
  verifyTimeoutSecs: number;
  allowUncommitted: boolean;
}

export interface KestravoCreateArgs {
  config: MissionConfig;
  // A plan given up front skips the planner: the mission then waits for approval at once.
  plan?: PlannedTask[] | null;
}

export interface KestravoApproveArgs {
  id: string;
  // Go on although the checkout has uncommitted changes (the refusal names how many).
  allowUncommitted?: boolean | null;
}

// The payload of the "kestravo-changed" event: the id of the mission that changed.
export const KESTRAVO_CHANGED_EVENT = "kestravo-changed";
export type KestravoChangedPayload = string;
