// What the KESTRAVO view and pane work out before they draw: the plan graph's columns, which missions
// the page must keep reading, the new-mission form's and the plan editor's checks, which actions a
// mission allows, and the short texts of states, counts and verifications.

import { isAppError } from "../../bridge";
import type {
  KestravoEdge,
  KestravoTask,
  MissionConfig,
  MissionState,
  MissionSummary,
  MissionView,
  PlannedTask,
  TaskCounts,
  TaskState,
  Verification,
} from "./types";

// ---- Refreshing -------------------------------------------------------------------------------

export const REFRESH_MS = 3000;

const ACTIVE: ReadonlySet<MissionState> = new Set(["planning", "running", "integrating", "verifying"]);

// A mission at work changes without the user doing anything, so the page reads it again on a timer.
export function isAtWork(state: MissionState): boolean {
  return ACTIVE.has(state);
}

export interface RefreshPlan {
  // The timer runs: some mission the page knows is at work.
  poll: boolean;
  // The open views to read again on each tick: those whose mission is at work.
  views: string[];
}

// The list and the open views both tell states; a view may show a mission of another folder that
// the list leaves out, and the newer of the two readings is not known here, so either counts.
export function refreshPlan(list: MissionSummary[], openViews: Record<string, MissionView | null | undefined>): RefreshPlan {
  const atWork = new Set<string>();
  for (const { mission } of list) if (isAtWork(mission.state)) atWork.add(mission.id);
  for (const view of Object.values(openViews)) if (view && isAtWork(view.mission.state)) atWork.add(view.mission.id);
  const views = Object.keys(openViews).filter((id) => atWork.has(id));
  return { poll: atWork.size > 0, views };
}

// ---- The plan graph ---------------------------------------------------------------------------

export interface GraphNode {
  id: string;
  position: number;
}

export interface GraphLink {
  from: string;
  to: string;
}

export interface GraphLayout {
  // Column by column (a task's column is the length of the longest chain of tasks it needs), each
  // column's ids from top to bottom.
  columns: string[][];
  place: Record<string, { column: number; row: number }>;
  // The links between known tasks, once each; links to unknown tasks are left out.
  links: GraphLink[];
}

// Lays a plan out left to right. A stored plan has no circles, but an edited one may while the user
// types: a link that closes a circle is ignored for the columns so the graph still draws.
export function layoutGraph(nodes: GraphNode[], links: GraphLink[]): GraphLayout {
  const known = new Map(nodes.map((n) => [n.id, n]));
  const seen = new Set<string>();
  const kept: GraphLink[] = [];
  for (const link of links) {
    const key = `${link.from}\u0000${link.to}`;
    if (!known.has(link.from) || !known.has(link.to) || link.from === link.to || seen.has(key)) continue;
    seen.add(key);
    kept.push(link);
  }
  const needs = new Map<string, string[]>(nodes.map((n) => [n.id, []]));
  for (const link of kept) needs.get(link.to)!.push(link.from);

  const column = new Map<string, number>();
  const visiting = new Set<string>();
  const depthOf = (id: string): number => {
    const known = column.get(id);
    if (known !== undefined) return known;
    if (visiting.has(id)) return -1;
    visiting.add(id);
    let depth = 0;
    for (const dep of needs.get(id) ?? []) {
      const d = depthOf(dep);
      if (d >= 0) depth = Math.max(depth, d + 1);
    }
    visiting.delete(id);
    column.set(id, depth);
    return depth;
  };
  const ordered = [...nodes].sort((a, b) => a.position - b.position || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
  for (const node of ordered) depthOf(node.id);

  const count = ordered.length ? Math.max(...ordered.map((n) => column.get(n.id)!)) + 1 : 0;
  const columns: string[][] = Array.from({ length: count }, () => []);
  const place: GraphLayout["place"] = {};
  const order = new Map(ordered.map((n, i) => [n.id, i]));
  for (let c = 0; c < count; c++) {
    // Each task goes near the tasks it needs (the mean of their rows), so chains run straight;
    // the plan's own order decides between equals.
    const members = ordered.filter((n) => column.get(n.id) === c).map((n) => n.id);
    const weight = (id: string) => {
      const rows = (needs.get(id) ?? []).map((dep) => place[dep]).filter((p) => p && p.column < c).map((p) => p!.row);
      return rows.length ? rows.reduce((a, b) => a + b, 0) / rows.length : Number.POSITIVE_INFINITY;
    };
    const weights = new Map(members.map((id) => [id, weight(id)]));
    members.sort((a, b) => {
      const wa = weights.get(a)!;
      const wb = weights.get(b)!;
      if (wa !== wb) return wa === Number.POSITIVE_INFINITY ? 1 : wb === Number.POSITIVE_INFINITY ? -1 : wa - wb;
      return order.get(a)! - order.get(b)!;
    });
    members.forEach((id, row) => (place[id] = { column: c, row }));
    columns[c] = members;
  }
  return { columns, place, links: kept };
}

// The graph of a stored mission: tasks by id, edges as stored.
export function missionGraph(tasks: KestravoTask[], edges: KestravoEdge[]): GraphLayout {
  return layoutGraph(
    tasks.map((t) => ({ id: t.id, position: t.position })),
    edges.map((e) => ({ from: e.fromTask, to: e.toTask })),
  );
}

// The keys each task of a stored mission depends on, in the order the edges were stored.
export function dependsOnKeys(tasks: KestravoTask[], edges: KestravoEdge[]): Record<string, string[]> {
  const keyOf = new Map(tasks.map((t) => [t.id, t.key]));
  const out: Record<string, string[]> = Object.fromEntries(tasks.map((t) => [t.id, []]));
  for (const edge of edges) {
    const from = keyOf.get(edge.fromTask);
    if (from !== undefined && out[edge.toTask] && !out[edge.toTask].includes(from)) out[edge.toTask].push(from);
  }
  return out;
}

// ---- Texts ------------------------------------------------------------------------------------

const MISSION_LABELS: Record<MissionState, string> = {
  draft: "Draft",
  planning: "Planning",
  ready: "Waiting for approval",
  running: "Running",
  integrating: "Integrating",
  verifying: "Verifying",
  done: "Done",
  failed: "Failed",
  cancelled: "Cancelled",
};

const TASK_LABELS: Record<TaskState, string> = {
  pending: "Pending",
  ready: "Ready",
  running: "Working",
  verifying: "Verifying",
  done: "Done",
  blocked: "Blocked",
  failed: "Failed",
  cancelled: "Cancelled",
};

export const missionStateLabel = (state: MissionState) => MISSION_LABELS[state] ?? state;
export const taskStateLabel = (state: TaskState) => TASK_LABELS[state] ?? state;

// The colour class of a state's badge.
export function stateTone(state: MissionState | TaskState): "ok" | "bad" | "busy" | "wait" | "off" {
  switch (state) {
    case "done":
      return "ok";
    case "failed":
    case "blocked":
      return "bad";
    case "planning":
    case "running":
    case "integrating":
    case "verifying":
      return "busy";
    case "ready":
      return "wait";
    default:
      return "off";
  }
}

const plural = (n: number, one: string, many = `${one}s`) => `${n} ${n === 1 ? one : many}`;

export function countsText(counts: TaskCounts): string {
  if (counts.total === 0) return "No tasks yet";
  const parts = [`${counts.done} of ${plural(counts.total, "task")} done`];
  if (counts.busy) parts.push(`${counts.busy} at work`);
  if (counts.stopped) parts.push(`${counts.stopped} stopped`);
  return parts.join(" · ");
}

export function durationText(ms: number): string {
  if (ms < 1000) return `${ms} ms`;
  const secs = ms / 1000;
  if (secs < 60) return `${secs.toFixed(secs < 10 ? 1 : 0)} s`;
  const mins = Math.floor(secs / 60);
  return `${mins} min ${Math.round(secs - mins * 60)} s`;
}

export function verificationText(v: Verification): string {
  const took = durationText(v.durationMs);
  if (v.passed) return `Verification passed in ${took}.`;
  if (v.timedOut) return `Verification timed out after ${took}.`;
  if (v.exitCode === null) return `Verification was stopped by a signal after ${took}.`;
  return `Verification failed with exit code ${v.exitCode} after ${took}.`;
}

export function roundsText(rounds: number, maxRounds: number): string {
  return `${rounds} of ${plural(maxRounds, "correction round")}`;
}

export const MODE_LABELS: Record<string, string> = {
  "": "The agent's default",
  manual: "Ask before edits (manual)",
  editAuto: "Accept edits (editAuto)",
  auto: "Run without asking (auto)",
};

// ---- What a mission allows -------------------------------------------------------------------

export interface MissionActions {
  editPlan: boolean;
  approve: boolean;
  replan: boolean;
  cancel: boolean;
  resume: boolean;
  remove: boolean;
}

// The same rules the commands apply, so that the pane offers only what can succeed.
export function missionActions(state: MissionState, tasks: Pick<KestravoTask, "worktreeId">[]): MissionActions {
  const started = tasks.some((t) => t.worktreeId !== null);
  const ended = state === "done" || state === "failed" || state === "cancelled";
  return {
    editPlan: state === "ready",
    approve: state === "ready",
    replan: (state === "ready" || state === "failed" || state === "cancelled") && !started,
    cancel: !ended,
    resume: state === "failed" || state === "cancelled",
    remove: !isAtWork(state),
  };
}

// The approval's refusal while the checkout has uncommitted changes: the user may confirm and go on.
export function isUncommittedRefusal(error: unknown): boolean {
  return isAppError(error) && error.kind === "Conflict" && /^Your checkout has \d+ uncommitted change/.test(error.message);
}

// The refusal of a mission's creation in a checkout with uncommitted changes.
export function isUncommittedCreateRefusal(error: unknown): boolean {
  return isAppError(error) && error.kind === "Conflict" && /uncommitted change/i.test(error.message);
}

export function reviewBranchOf(view: MissionView): string | null {
  return view.mission.report?.reviewBranch ?? view.review?.reviewBranch ?? null;
}

// ---- The new-mission form --------------------------------------------------------------------

export const PLANNERS = ["claude", "codex"] as const;

export interface MissionForm {
  objective: string;
  planner: string;
  worker: string;
  // "" for the agent's own default.
  mode: string;
  maxParallel: string;
  maxRounds: string;
  verifyCommand: string;
  verifyTimeoutSecs: string;
  allowUncommitted: boolean;
}

export const DEFAULT_FORM: MissionForm = {
  objective: "",
  planner: "claude",
  worker: "claude",
  mode: "editAuto",
  maxParallel: "2",
  maxRounds: "2",
  verifyCommand: "",
  verifyTimeoutSecs: "600",
  allowUncommitted: false,
};

export const LIMITS = {
  objective: 6000,
  maxParallel: 4,
  maxRounds: 3,
  verifyCommand: 500,
  timeoutMin: 10,
  timeoutMax: 3600,
  tasks: 12,
  depth: 6,
  key: 24,
  title: 100,
  detail: 4000,
} as const;

export type FormErrors = Partial<Record<keyof MissionForm, string>>;

// Characters, not UTF-16 units: an emoji counts once, as the back end counts it.
const length = (text: string) => [...text].length;

// C0 and C1 control characters (a tab or a line break makes a command more than one line).
const CONTROL = /[\u0000-\u001f\u007f-\u009f]/;

function wholeNumber(text: string): number | null {
  const trimmed = text.trim();
  return /^\d{1,10}$/.test(trimmed) ? Number(trimmed) : null;
}

// Checks the form as the back end will, so the pane says what is wrong before anything is sent.
export function checkMissionForm(form: MissionForm): { config: MissionConfig | null; errors: FormErrors } {
  const errors: FormErrors = {};
  const objective = form.objective.trim();
  if (!objective) errors.objective = "Describe what the mission should achieve.";
  else if (length(objective) > LIMITS.objective) errors.objective = `The objective is longer than ${LIMITS.objective} characters.`;
  for (const field of ["planner", "worker"] as const) {
    if (!(PLANNERS as readonly string[]).includes(form[field])) errors[field] = "Choose Claude Code or Codex.";
  }
  if (form.mode === "plan") errors.mode = "Plan mode is for the planner only: the agents of a mission change files.";
  else if (form.mode !== "" && !(form.mode in MODE_LABELS)) errors.mode = "Choose a mode from the list.";
  const parallel = wholeNumber(form.maxParallel);
  if (parallel === null || parallel < 1 || parallel > LIMITS.maxParallel)
    errors.maxParallel = `Between 1 and ${LIMITS.maxParallel} tasks can run at the same time.`;
  const rounds = wholeNumber(form.maxRounds);
  if (rounds === null || rounds > LIMITS.maxRounds) errors.maxRounds = `Choose 0 to ${LIMITS.maxRounds} correction rounds.`;
  const command = form.verifyCommand.trim();
  if (length(command) > LIMITS.verifyCommand || CONTROL.test(command))
    errors.verifyCommand = `The verification command must be one line of at most ${LIMITS.verifyCommand} characters.`;
  const timeout = wholeNumber(form.verifyTimeoutSecs);
  if (timeout === null || timeout < LIMITS.timeoutMin || timeout > LIMITS.timeoutMax)
    errors.verifyTimeoutSecs = `The verification timeout must be between ${LIMITS.timeoutMin} s and ${LIMITS.timeoutMax} s (1 h).`;
  if (Object.keys(errors).length) return { config: null, errors };
  return {
    config: {
      objective,
      planner: form.planner as MissionConfig["planner"],
      worker: form.worker as MissionConfig["worker"],
      mode: form.mode === "" ? null : (form.mode as MissionConfig["mode"]),
      maxParallel: parallel!,
      maxRounds: rounds!,
      verifyCommand: command === "" ? null : command,
      verifyTimeoutSecs: timeout!,
      allowUncommitted: form.allowUncommitted,
    },
    errors,
  };
}

// ---- The plan editor --------------------------------------------------------------------------

// One task as the editor holds it: the lists as the user types them (comma or line separated).
export interface DraftTask {
  key: string;
  title: string;
  detail: string;
  scope: string;
  dependsOn: string;
}

export function draftFromMission(tasks: KestravoTask[], edges: KestravoEdge[]): DraftTask[] {
  const deps = dependsOnKeys(tasks, edges);
  return tasks.map((t) => ({ key: t.key, title: t.title, detail: t.detail, scope: t.scope.join("\n"), dependsOn: deps[t.id].join(", ") }));
}

// The key rule of plans: lower case, letters, digits, "-" and "_", at most 24 characters.
export function normalizeKey(text: string): string {
  return [...text.trim().toLowerCase()]
    .filter((c) => /[a-z0-9_-]/.test(c))
    .slice(0, LIMITS.key)
    .join("");
}

const splitList = (text: string) =>
  text
    .split(/[,\n]/)
    .map((s) => s.trim())
    .filter(Boolean);

// A key for a new task that no task of the draft has yet.
export function freshKey(draft: DraftTask[]): string {
  const taken = new Set(draft.map((t) => normalizeKey(t.key)));
  for (let n = draft.length + 1; ; n++) if (!taken.has(`t${n}`)) return `t${n}`;
}

export interface DraftCheck {
  plan: PlannedTask[] | null;
  // The first problem of the draft as a whole, or null.
  error: string | null;
  // Problems of single tasks, by index in the draft.
  taskErrors: Record<number, string>;
}

// Checks an edited plan as the back end will (keys, titles, dependencies, circles, chain length),
// and builds the plan to send. The back end checks again; this only says it sooner.
export function checkDraft(draft: DraftTask[]): DraftCheck {
  const taskErrors: Record<number, string> = {};
  if (draft.length === 0) return { plan: null, error: "The plan has no tasks.", taskErrors };
  if (draft.length > LIMITS.tasks) return { plan: null, error: `The plan has ${draft.length} tasks; a mission has at most ${LIMITS.tasks}.`, taskErrors };
  const keys = draft.map((t, i) => normalizeKey(t.key) || `t${i + 1}`);
  const plan: PlannedTask[] = draft.map((t, i) => ({
    key: keys[i],
    title: t.title.split(/\s+/).filter(Boolean).join(" "),
    detail: t.detail.trim(),
    scope: splitList(t.scope),
    dependsOn: [...new Set(splitList(t.dependsOn).map(normalizeKey).filter(Boolean))],
  }));
  plan.forEach((task, i) => {
    if (keys.indexOf(task.key) !== i) taskErrors[i] = `Two tasks are called "${task.key}".`;
    else if (!task.title) taskErrors[i] = `Task ${task.key} needs a title.`;
    else if (task.dependsOn.includes(task.key)) taskErrors[i] = `Task ${task.key} depends on itself.`;
    else {
      const unknown = task.dependsOn.find((d) => !keys.includes(d));
      if (unknown) taskErrors[i] = `Task ${task.key} depends on ${unknown}, which is not in the plan.`;
    }
  });
  if (Object.keys(taskErrors).length) return { plan: null, error: null, taskErrors };
  const depths = chainLengths(plan);
  if (typeof depths === "string") return { plan: null, error: depths, taskErrors };
  const deepest = plan.reduce((best, t) => (depths[t.key] > depths[best.key] ? t : best), plan[0]);
  if (depths[deepest.key] > LIMITS.depth)
    return { plan: null, error: `Task ${deepest.key} ends a chain of ${depths[deepest.key]} tasks; chains have at most ${LIMITS.depth}.`, taskErrors };
  return { plan, error: null, taskErrors };
}

// The length of the longest chain ending in each task, or the message naming a circle.
export function chainLengths(plan: PlannedTask[]): Record<string, number> | string {
  const needs = new Map(plan.map((t) => [t.key, t.dependsOn]));
  const known: Record<string, number> = {};
  const path = new Set<string>();
  const visit = (key: string): number | string => {
    if (known[key] !== undefined) return known[key];
    if (path.has(key)) return `The plan's dependencies go round in a circle through ${key}.`;
    path.add(key);
    let depth = 1;
    for (const dep of needs.get(key) ?? []) {
      const d = visit(dep);
      if (typeof d === "string") return d;
      depth = Math.max(depth, d + 1);
    }
    path.delete(key);
    known[key] = depth;
    return depth;
  };
  for (const task of plan) {
    const d = visit(task.key);
    if (typeof d === "string") return d;
  }
  return known;
}
