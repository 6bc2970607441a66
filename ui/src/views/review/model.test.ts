import { expect, test } from "vitest";
import {
  conflictText,
  defaultSelection,
  groupByMission,
  integrationText,
  isUnsavedWorkRefusal,
  removalText,
  verificationText,
  type ListedMission,
  type ListedWorktree,
} from "./model";

const mission = (id: string): ListedMission => ({
  id,
  repoRoot: "/r",
  baseCommit: "b".repeat(40),
  baseBranch: "main",
  objective: null,
  reviewBranch: `zolt/${id}/review`,
  reviewPath: null,
  reviewCommit: null,
  createdMs: 1,
  updatedMs: 1,
  reviewPresent: false,
});

const worktree = (id: string, missionId: string, owner: string, over: Partial<ListedWorktree> = {}): ListedWorktree => ({
  id,
  repoRoot: "/r",
  path: `/d/${id}`,
  branch: `zolt/${missionId}/${owner}-${id}`,
  baseCommit: "b".repeat(40),
  owner,
  sessionId: null,
  missionId,
  state: "active",
  snapshotCommit: null,
  createdMs: 1,
  updatedMs: 1,
  present: true,
  head: null,
  changes: [],
  commitsAhead: 0,
  ...over,
});

const w1 = worktree("aaaa1111", "m1", "Ada", { snapshotCommit: "c".repeat(40) });
const w2 = worktree("bbbb2222", "m1", "Bo", { snapshotCommit: "d".repeat(40), present: false });
const w3 = worktree("cccc3333", "m2", "Cy");
const stray = worktree("dddd4444", "m9", "Di");

test("worktrees gather under their missions; strays come last without one", () => {
  const groups = groupByMission([mission("m2"), mission("m1")], [w1, w2, w3, stray]);
  expect(groups.map((g) => [g.mission?.id ?? null, g.worktrees.map((w) => w.id)])).toEqual([
    ["m2", ["cccc3333"]],
    ["m1", ["aaaa1111", "bbbb2222"]],
    [null, ["dddd4444"]],
  ]);
});

test("integration starts with the collected worktrees that are still there", () => {
  expect(defaultSelection([w1, w2, w3])).toEqual(["aaaa1111"]);
});

test("summaries name the owners", () => {
  const all = [w1, w2, w3];
  expect(conflictText({ missionId: "m1", checked: ["aaaa1111", "bbbb2222"], unchecked: ["cccc3333"], pairs: [{ a: "aaaa1111", b: "bbbb2222", files: ["x.txt", "y.txt"] }] }, all)).toBe(
    "Ada and Bo conflict in x.txt, y.txt.\nNot collected yet: Cy.",
  );
  expect(conflictText({ missionId: "m1", checked: ["aaaa1111", "bbbb2222"], unchecked: [], pairs: [] }, all)).toBe(
    "No conflicts between 2 collected worktrees.",
  );
  expect(
    integrationText(
      {
        missionId: "m1",
        reviewBranch: "zolt/m1/review",
        reviewCommit: "e".repeat(40),
        reviewPath: "/d/review-m1",
        integrated: ["aaaa1111"],
        skipped: [{ id: "cccc3333", reason: "not collected yet" }],
        conflicts: [{ id: "bbbb2222", files: ["x.txt"] }],
      },
      all,
    ),
  ).toBe("Integrated Ada into zolt/m1/review (eeeeeee).\nSkipped Cy: not collected yet.\nBo conflicts with the review branch in x.txt.");
  expect(removalText({ id: "a", branchDeleted: false, branchKept: "zolt/m1/Ada-a has 2 commit(s) of its own and is kept" }, "Ada")).toBe(
    "Removed Ada's worktree; zolt/m1/Ada-a has 2 commit(s) of its own and is kept.",
  );
});

test.each([
  [{ passed: true, timedOut: false, exitCode: 0, durationMs: 1500 }, "Passed in 1.5 s."],
  [{ passed: false, timedOut: false, exitCode: 2, durationMs: 100 }, "Failed with exit code 2 after 0.1 s."],
  [{ passed: false, timedOut: true, exitCode: null, durationMs: 10000 }, "Timed out after 10.0 s."],
  [{ passed: false, timedOut: false, exitCode: null, durationMs: 0 }, "Failed (stopped) after 0.0 s."],
])("verification %j", (result, text) => {
  expect(verificationText({ startedMs: 0, output: "", ...result })).toBe(text);
});

test("only the unsaved-work refusal offers forcing", () => {
  expect(isUnsavedWorkRefusal({ kind: "Conflict", message: "Ada has 2 uncommitted changes that no snapshot holds (a, b); collect it first, or remove it anyway and lose them" })).toBe(true);
  expect(isUnsavedWorkRefusal({ kind: "Conflict", message: "worktree a was already removed" })).toBe(false);
});
