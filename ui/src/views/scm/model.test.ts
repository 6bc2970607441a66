import { describe, expect, test } from "vitest";
import {
  branchLabel,
  commitDoneText,
  commitFailedText,
  diffLineKind,
  discardSets,
  fileDiffSection,
  groupFiles,
  isTrustRefusal,
  planCommit,
  relativeTo,
  statusLetter,
  type RepoStatus,
  type StatusEntry,
} from "./model";

const file = (path: string, index: string, worktree: string, extra: Partial<StatusEntry> = {}): StatusEntry => ({
  path,
  origPath: null,
  index,
  worktree,
  untracked: false,
  conflicted: false,
  ...extra,
});

const both = file("/r/both.txt", "M", "M");
const stagedOnly = file("/r/new.txt", "A", ".");
const changedOnly = file("/r/old.txt", ".", "D");
const untracked = file("/r/u.txt", ".", "?", { untracked: true });
const conflict = file("/r/c.txt", "U", "U", { conflicted: true });

describe("groupFiles", () => {
  test("puts each file where git's two letters say, a file with both sides in both groups", () => {
    const groups = groupFiles([both, stagedOnly, changedOnly, untracked, conflict]);
    expect(groups.staged.map((f) => f.path)).toEqual(["/r/both.txt", "/r/new.txt"]);
    expect(groups.changes.map((f) => f.path)).toEqual(["/r/both.txt", "/r/old.txt"]);
    expect(groups.untracked).toEqual([untracked]);
    // A conflict's "U" letters must not make it look staged.
    expect(groups.conflicts).toEqual([conflict]);
  });

  test("letters follow the group's side", () => {
    expect(statusLetter(both, "staged")).toBe("M");
    expect(statusLetter(changedOnly, "changes")).toBe("D");
    expect(statusLetter(untracked, "untracked")).toBe("U");
    expect(statusLetter(conflict, "conflicts")).toBe("!");
  });
});

describe("planCommit", () => {
  test.each([
    ["", false, [stagedOnly], { kind: "refuse", message: "Enter a commit message." }],
    ["  \n ", false, [stagedOnly], { kind: "refuse", message: "Enter a commit message." }],
    ["msg", false, [], { kind: "nothing", message: "There are no changes to commit." }],
    ["msg", false, [stagedOnly, changedOnly], { kind: "commit" }],
    ["msg", false, [changedOnly, untracked], { kind: "offer-stage-all", paths: ["/r/old.txt", "/r/u.txt"] }],
    // Amending may keep the last message and need nothing staged.
    ["", true, [], { kind: "commit" }],
  ])("message %j amend %j", (message, amend, files, plan) => {
    expect(planCommit(message as string, amend as boolean, files as StatusEntry[])).toEqual(plan);
  });

  test("texts name the action", () => {
    expect(commitDoneText(false, "abc1234")).toBe("Committed abc1234");
    expect(commitDoneText(true, "abc1234")).toBe("Amended abc1234");
    expect(commitFailedText(false, "git: nothing")).toBe("Commit failed: git: nothing");
    expect(commitFailedText(true, "x")).toBe("Amend failed: x");
  });
});

test("discard splits tracked from untracked paths", () => {
  expect(discardSets([both, untracked, changedOnly])).toEqual({ tracked: ["/r/both.txt", "/r/old.txt"], untracked: ["/r/u.txt"] });
});

test("only the trust conflict counts as the trust refusal", () => {
  expect(isTrustRefusal({ kind: "Conflict", message: "trust this folder to use source control" })).toBe(true);
  expect(isTrustRefusal({ kind: "Conflict", message: "worktree ab12 was removed" })).toBe(false);
  expect(isTrustRefusal({ kind: "Git", message: "git: trust this folder" })).toBe(false);
  expect(isTrustRefusal("trust this folder")).toBe(false);
});

test("paths and branch labels", () => {
  expect(relativeTo("/r", "/r/a/b.txt")).toBe("a/b.txt");
  expect(relativeTo("/r/", "/r/a")).toBe("a");
  expect(relativeTo("/r", "/rr/a")).toBe("/rr/a");
  const base: RepoStatus = { repoRoot: "/r", branch: "main", detached: false, headOid: "0123456789", upstream: null, ahead: 0, behind: 0, files: [] };
  expect(branchLabel(base)).toBe("main");
  expect(branchLabel({ ...base, branch: null, detached: true })).toBe("(0123456)");
});

test("one file's part of a repository diff", () => {
  const diff = [
    "diff --git a/a.txt b/a.txt",
    "index 1..2 100644",
    "--- a/a.txt",
    "+++ b/a.txt",
    "@@ -1 +1 @@",
    "-x",
    "+y",
    "diff --git a/dir/ab.txt b/dir/ab.txt",
    "--- a/dir/ab.txt",
    "+++ b/dir/ab.txt",
    "@@ -1 +1 @@",
    "-1",
    "+2",
    "",
  ].join("\n");
  expect(fileDiffSection(diff, "a.txt").split("\n")).toHaveLength(7);
  expect(fileDiffSection(diff, "dir/ab.txt")).toMatch(/^diff --git a\/dir\/ab.txt[\s\S]*\+2$/);
  // "b.txt" must not match the tail of "ab.txt".
  expect(fileDiffSection(diff, "b.txt")).toBe("");
  const combined = ["diff --cc c.txt", "index 1,2..0", "@@@ -1,1 -1,1 +1,5 @@@", "++<<<<<<< HEAD", ""].join("\n");
  expect(fileDiffSection(diff + combined, "c.txt").split("\n")).toEqual(["diff --cc c.txt", "index 1,2..0", "@@@ -1,1 -1,1 +1,5 @@@", "++<<<<<<< HEAD"]);
  expect(diffLineKind("diff --cc c.txt")).toBe("meta");
});
