import { describe, expect, it } from "vitest";
import {
  checkDraft,
  checkMissionForm,
  countsText,
  DEFAULT_FORM,
  dependsOnKeys,
  draftFromMission,
  isUncommittedRefusal,
  layoutGraph,
  missionActions,
  missionGraph,
  normalizeKey,
  refreshPlan,
  verificationText,
  type DraftTask,
  type MissionForm,
} from "./model";
import type { KestravoMission, KestravoTask, MissionState, MissionSummary, MissionView } from "./types";

const mission = (id: string, state: MissionState): KestravoMission => ({
  id,
  repoRoot: "/r",
  folder: "/r",
  objective: "o",
  state,
  planner: "claude",
  worker: "claude",
  mode: null,
  maxParallel: 2,
  maxRounds: 2,
  verifyCommand: null,
  verifyTimeoutSecs: 600,
  allowUncommitted: false,
  worktreeMission: null,
  plannerConversation: null,
  report: null,
  error: null,
  createdMs: 1,
  updatedMs: 1,
});

const summary = (id: string, state: MissionState): MissionSummary => ({ mission: mission(id, state), counts: { total: 0, done: 0, busy: 0, stopped: 0 } });

const view = (id: string, state: MissionState): MissionView => ({
  mission: mission(id, state),
  tasks: [],
  edges: [],
  events: [],
  sessions: {},
  plannerSession: null,
  review: null,
});

const task = (key: string, position: number, over: Partial<KestravoTask> = {}): KestravoTask => ({
  id: `om1-${key}`,
  missionId: "om1",
  key,
  position,
  title: key.toUpperCase(),
  detail: "",
  scope: [],
  engine: "claude",
  state: "pending",
  rounds: 0,
  worktreeId: null,
  conversationId: null,
  summary: null,
  verification: null,
  error: null,
  startedMs: null,
  finishedMs: null,
  updatedMs: 1,
  ...over,
});

describe("refreshPlan", () => {
  it.each<[string, MissionSummary[], Record<string, MissionView | null>, boolean, string[]]>([
    ["nothing at work: no timer", [summary("a", "ready"), summary("b", "done")], { a: view("a", "ready") }, false, []],
    ["a listed mission at work polls the list even with no view open", [summary("a", "running")], {}, true, []],
    ["only the open views at work are read", [summary("a", "planning"), summary("b", "running"), summary("c", "failed")], { a: null, c: view("c", "failed") }, true, ["a"]],
    ["a view of another folder's mission at work polls too", [], { x: view("x", "verifying") }, true, ["x"]],
    ["integrating counts as at work", [summary("a", "integrating")], { a: view("a", "integrating") }, true, ["a"]],
    ["the list saying done and a stale view saying running still polls once more", [summary("a", "done")], { a: view("a", "running") }, true, ["a"]],
  ])("%s", (_name, list, views, poll, read) => {
    const plan = refreshPlan(list, views);
    expect(plan.poll).toBe(poll);
    expect(plan.views.sort()).toEqual(read);
  });
});

describe("layoutGraph", () => {
  it("puts each task one column after the longest chain it needs", () => {
    // t1 -> t2 -> t4, t3 -> t4, t5 alone
    const nodes = ["t1", "t2", "t3", "t4", "t5"].map((id, position) => ({ id, position }));
    const links = [
      { from: "t1", to: "t2" },
      { from: "t2", to: "t4" },
      { from: "t3", to: "t4" },
    ];
    const layout = layoutGraph(nodes, links);
    expect(layout.columns).toEqual([["t1", "t3", "t5"], ["t2"], ["t4"]]);
    expect(layout.place.t4).toEqual({ column: 2, row: 0 });
  });

  it("keeps chains on their rows rather than in plan order", () => {
    // a1 -> a2 and b1 -> b2, with b2 listed before a2
    const nodes = [
      { id: "a1", position: 0 },
      { id: "b1", position: 1 },
      { id: "b2", position: 2 },
      { id: "a2", position: 3 },
    ];
    const layout = layoutGraph(nodes, [
      { from: "b1", to: "b2" },
      { from: "a1", to: "a2" },
    ]);
    expect(layout.columns).toEqual([
      ["a1", "b1"],
      ["a2", "b2"],
    ]);
  });

  it("orders by position, not by id, and ignores links to unknown tasks, self links and repeats", () => {
    const nodes = [
      { id: "t10", position: 1 },
      { id: "t2", position: 0 },
    ];
    const layout = layoutGraph(nodes, [
      { from: "zz", to: "t2" },
      { from: "t2", to: "t2" },
      { from: "t2", to: "t10" },
      { from: "t2", to: "t10" },
    ]);
    expect(layout.columns).toEqual([["t2"], ["t10"]]);
    expect(layout.links).toEqual([{ from: "t2", to: "t10" }]);
  });

  it("still draws a plan with a circle", () => {
    const nodes = ["a", "b", "c"].map((id, position) => ({ id, position }));
    const layout = layoutGraph(nodes, [
      { from: "a", to: "b" },
      { from: "b", to: "c" },
      { from: "c", to: "a" },
    ]);
    expect(Object.keys(layout.place).sort()).toEqual(["a", "b", "c"]);
    expect(layout.columns.flat().sort()).toEqual(["a", "b", "c"]);
  });

  it("draws an empty plan as no columns", () => {
    expect(layoutGraph([], [])).toEqual({ columns: [], place: {}, links: [] });
  });

  it("lays out a stored mission by task ids and its edges", () => {
    const tasks = [task("t1", 0), task("t2", 1), task("t3", 2)];
    const edges = [
      { fromTask: "om1-t1", toTask: "om1-t2" },
      { fromTask: "om1-t2", toTask: "om1-t3" },
    ];
    expect(missionGraph(tasks, edges).columns).toEqual([["om1-t1"], ["om1-t2"], ["om1-t3"]]);
    expect(dependsOnKeys(tasks, edges)).toEqual({ "om1-t1": [], "om1-t2": ["t1"], "om1-t3": ["t2"] });
  });
});

describe("checkMissionForm", () => {
  const form = (over: Partial<MissionForm>): MissionForm => ({ ...DEFAULT_FORM, objective: "Add a login page", ...over });

  it("builds the config the create command takes", () => {
    const { config, errors } = checkMissionForm(form({ objective: "  Add a login page \n", mode: "", verifyCommand: "  make test  ", maxParallel: "4", maxRounds: "0" }));
    expect(errors).toEqual({});
    expect(config).toEqual({
      objective: "Add a login page",
      planner: "claude",
      worker: "claude",
      mode: null,
      maxParallel: 4,
      maxRounds: 0,
      verifyCommand: "make test",
      verifyTimeoutSecs: 600,
      allowUncommitted: false,
    });
  });

  it("sends a blank verification command as none", () => {
    expect(checkMissionForm(form({ verifyCommand: "   " })).config?.verifyCommand).toBeNull();
  });

  it.each<[string, Partial<MissionForm>, keyof MissionForm]>([
    ["a blank objective", { objective: " \n\t " }, "objective"],
    ["an objective of 6001 characters", { objective: "x".repeat(6001) }, "objective"],
    ["a planner other than Claude Code or Codex", { planner: "gemini" }, "planner"],
    ["a planner written with a capital", { planner: "Claude" }, "planner"],
    ["a worker other than Claude Code or Codex", { worker: "aider" }, "worker"],
    ["plan mode for the workers", { mode: "plan" }, "mode"],
    ["no task at a time", { maxParallel: "0" }, "maxParallel"],
    ["five tasks at a time", { maxParallel: "5" }, "maxParallel"],
    ["a fraction of tasks", { maxParallel: "1.5" }, "maxParallel"],
    ["four correction rounds", { maxRounds: "4" }, "maxRounds"],
    ["negative rounds", { maxRounds: "-1" }, "maxRounds"],
    ["a command with a line break", { verifyCommand: "make\nmake test" }, "verifyCommand"],
    ["a command with a tab", { verifyCommand: "make\ttest" }, "verifyCommand"],
    ["a command of 501 characters", { verifyCommand: "x".repeat(501) }, "verifyCommand"],
    ["a timeout of 9 s", { verifyTimeoutSecs: "9" }, "verifyTimeoutSecs"],
    ["a timeout of 3601 s", { verifyTimeoutSecs: "3601" }, "verifyTimeoutSecs"],
    ["no timeout", { verifyTimeoutSecs: "" }, "verifyTimeoutSecs"],
  ])("refuses %s", (_name, over, field) => {
    const { config, errors } = checkMissionForm(form(over));
    expect(config).toBeNull();
    expect(Object.keys(errors)).toEqual([field]);
  });

  it("counts characters, not UTF-16 units, and takes the limits themselves", () => {
    // 6000 characters that each take two UTF-16 units.
    const objective = "😀".repeat(6000);
    expect(checkMissionForm(form({ objective, maxParallel: "1", maxRounds: "3", verifyTimeoutSecs: "3600", verifyCommand: "y".repeat(500) })).errors).toEqual({});
    expect(checkMissionForm(form({ verifyTimeoutSecs: "10", mode: "auto" })).errors).toEqual({});
  });
});

describe("checkDraft", () => {
  const draft = (...tasks: [string, string, string?][]): DraftTask[] =>
    tasks.map(([key, title, deps]) => ({ key, title, detail: ` do ${key} `, scope: "src/a.ts\n./src/b.ts, docs", dependsOn: deps ?? "" }));

  it("builds the plan with normalised keys, titles and lists", () => {
    const { plan, error, taskErrors } = checkDraft(draft(["T 1", "  Write   the\nparser "], ["t2", "Use it", "T1, t1"]));
    expect(error).toBeNull();
    expect(taskErrors).toEqual({});
    expect(plan).toEqual([
      { key: "t1", title: "Write the parser", detail: "do T 1", scope: ["src/a.ts", "./src/b.ts", "docs"], dependsOn: [] },
      { key: "t2", title: "Use it", detail: "do t2", scope: ["src/a.ts", "./src/b.ts", "docs"], dependsOn: ["t1"] },
    ]);
  });

  it("gives a task without a usable key its place as key", () => {
    expect(checkDraft(draft(["!!", "A"], ["", "B", "t1"])).plan?.map((t) => [t.key, t.dependsOn])).toEqual([
      ["t1", []],
      ["t2", ["t1"]],
    ]);
  });

  it.each<[string, DraftTask[], string | null, Record<number, string>]>([
    ["an empty plan", [], "The plan has no tasks.", {}],
    ["thirteen tasks", draft(...Array.from({ length: 13 }, (_, i) => [`t${i + 1}`, "x"] as [string, string])), "The plan has 13 tasks; a mission has at most 12.", {}],
    ["two tasks of one key", draft(["a", "A"], ["A", "B"]), null, { 1: 'Two tasks are called "a".' }],
    ["a task without a title", draft(["a", "  "]), null, { 0: "Task a needs a title." }],
    ["a task needing itself", draft(["a", "A", "a"]), null, { 0: "Task a depends on itself." }],
    ["a task needing an unknown one", draft(["a", "A"], ["b", "B", "c"]), null, { 1: "Task b depends on c, which is not in the plan." }],
    ["a circle", draft(["a", "A", "c"], ["b", "B", "a"], ["c", "C", "b"]), "The plan's dependencies go round in a circle through a.", {}],
    [
      "a chain of seven",
      draft(...Array.from({ length: 7 }, (_, i) => [`t${i + 1}`, "x", i ? `t${i}` : ""] as [string, string, string])),
      "Task t7 ends a chain of 7 tasks; chains have at most 6.",
      {},
    ],
  ])("refuses %s", (_name, tasks, error, taskErrors) => {
    const check = checkDraft(tasks);
    expect(check.plan).toBeNull();
    expect(check.error).toBe(error);
    expect(check.taskErrors).toEqual(taskErrors);
  });

  it("takes a chain of six", () => {
    const tasks = draft(...Array.from({ length: 6 }, (_, i) => [`t${i + 1}`, "x", i ? `t${i}` : ""] as [string, string, string]));
    expect(checkDraft(tasks).plan).toHaveLength(6);
  });

  it("starts from the stored plan with its dependencies by key", () => {
    const tasks = [task("t1", 0, { scope: ["a", "b"] }), task("t2", 1)];
    const d = draftFromMission(tasks, [{ fromTask: "om1-t1", toTask: "om1-t2" }]);
    expect(d[1].dependsOn).toBe("t1");
    expect(checkDraft(d).plan?.[0].scope).toEqual(["a", "b"]);
  });

  it.each([
    ["T 1", "t1"],
    ["Task #3!", "task3"],
    ["  x_y-Z  ", "x_y-z"],
    ["é", ""],
    ["a".repeat(30), "a".repeat(24)],
  ])("normalises the key %j to %j", (input, key) => {
    expect(normalizeKey(input)).toBe(key);
  });
});

describe("missionActions", () => {
  const started = [task("t1", 0, { worktreeId: "w1" })];
  const fresh = [task("t1", 0)];
  it.each<[MissionState, KestravoTask[], string[]]>([
    ["planning", [], ["cancel"]],
    ["ready", fresh, ["editPlan", "approve", "replan", "cancel", "remove"]],
    ["running", started, ["cancel"]],
    ["integrating", started, ["cancel"]],
    ["verifying", started, ["cancel"]],
    ["done", started, ["remove"]],
    ["failed", started, ["resume", "remove"]],
    ["failed", fresh, ["replan", "resume", "remove"]],
    ["cancelled", [], ["replan", "resume", "remove"]],
    ["draft", [], ["cancel", "remove"]],
  ])("a %s mission allows what its commands take", (state, tasks, allowed) => {
    const actions = missionActions(state, tasks);
    expect(Object.entries(actions).filter(([, on]) => on).map(([name]) => name)).toEqual(allowed);
  });
});

describe("texts", () => {
  it.each([
    [{ total: 0, done: 0, busy: 0, stopped: 0 }, "No tasks yet"],
    [{ total: 1, done: 1, busy: 0, stopped: 0 }, "1 of 1 task done"],
    [{ total: 8, done: 1, busy: 2, stopped: 3 }, "1 of 8 tasks done · 2 at work · 3 stopped"],
  ])("counts %j read %j", (counts, text) => {
    expect(countsText(counts)).toBe(text);
  });

  it.each([
    [{ passed: true, timedOut: false, exitCode: 0, durationMs: 1500 }, "Verification passed in 1.5 s."],
    [{ passed: false, timedOut: true, exitCode: null, durationMs: 600000 }, "Verification timed out after 10 min 0 s."],
    [{ passed: false, timedOut: false, exitCode: 2, durationMs: 20 }, "Verification failed with exit code 2 after 20 ms."],
    [{ passed: false, timedOut: false, exitCode: null, durationMs: 20 }, "Verification was stopped by a signal after 20 ms."],
  ])("a verification %j reads %j", (v, text) => {
    expect(verificationText({ startedMs: 0, output: "", ...v })).toBe(text);
  });

  it("knows the approval's refusal for uncommitted changes and no other", () => {
    const message = "Your checkout has 2 uncommitted changes. Worktrees start from the last commit (HEAD); …";
    expect(isUncommittedRefusal({ kind: "Conflict", message })).toBe(true);
    expect(isUncommittedRefusal({ kind: "Conflict", message: "open the mission's folder first" })).toBe(false);
    expect(isUncommittedRefusal({ kind: "InvalidInput", message })).toBe(false);
    expect(isUncommittedRefusal(message)).toBe(false);
  });
});
