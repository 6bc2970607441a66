// The planner's records as the back end writes them to the page (missions, tasks, edges, the log,
// the report) and the arguments its commands take.

export type MissionState = "draft" | "planning" | "ready" | "running" | "integrating" | "verifying" | "done" | "failed" | "cancelled";

export type TaskState = "pending" | "ready" | "running" | "verifying" | "done" | "blocked" | "failed" | "cancelled";

// The workers' permission mode; null is the agent program's own default. "plan" is the planner's only.
export type WorkerMode = "manual" | "editAuto" | "plan" | "auto";

export interface Verification {
  startedMs: number;
  durationMs: number;
  exitCode: number | null;
  timedOut: boolean;
  passed: boolean;
  output: string;
}

export interface ReportTask {
  key: string;
  title: string;
  files: string[];
  note: string | null;
}

export interface MissionReport {
  integrated: ReportTask[];
  notIntegrated: ReportTask[];
  failed: ReportTask[];
  blocked: ReportTask[];
  cancelled: ReportTask[];
  reviewBranch: string | null;
  reviewPath: string | null;
  reviewCommit: string | null;
  finalVerification: Verification | null;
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
  mode: WorkerMode | null;
  maxParallel: number;
  maxRounds: number;
  verifyCommand: string | null;
  verifyTimeoutSecs: number;
  allowUncommitted: boolean;
  worktreeMission: string | null;
  plannerConversation: string | null;
  report: MissionReport | null;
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

export interface TaskCounts {
  total: number;
  done: number;
  busy: number;
  stopped: number;
}

export interface MissionSummary {
  mission: KestravoMission;
  counts: TaskCounts;
}

// The worktree mission that holds the tasks' worktrees and the review branch.
export interface ReviewMission {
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
  tasks: KestravoTask[];
  edges: KestravoEdge[];
  // The newest 200 log entries, oldest first.
  events: KestravoEvent[];
  // Task id to the chat session of its latest worker.
  sessions: Record<string, number>;
  plannerSession: number | null;
  review: ReviewMission | null;
}

export interface MissionConfig {
  objective: string;
  planner: string;
  worker: string;
  mode: WorkerMode | null;
  maxParallel: number;
  maxRounds: number;
  verifyCommand: string | null;
  verifyTimeoutSecs: number;
  allowUncommitted: boolean;
}

// One task of a plan as the user edits it and the plan commands take it.
export interface PlannedTask {
  key: string;
  title: string;
  detail: string;
  scope: string[];
  dependsOn: string[];
}
