// The Review pane's reading of the worktree answers: missions with their worktrees, and the short
// texts that sum up a collection, a conflict check, an integration, a verification and a removal.

import type { StatusEntry } from "../scm/model";

export interface ListedWorktree {
  id: string;
  repoRoot: string;
  path: string;
  branch: string;
  baseCommit: string;
  owner: string;
  sessionId: number | null;
  missionId: string;
  state: string;
  snapshotCommit: string | null;
  createdMs: number;
  updatedMs: number;
  present: boolean;
  head: string | null;
  changes: StatusEntry[];
  commitsAhead: number;
}

export interface ListedMission {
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
  reviewPresent: boolean;
}

export interface WorktreeSnapshot {
  id: string;
  commit: string;
  files: { path: string; status: string; origPath: string | null }[];
}

export interface ConflictReport {
  missionId: string;
  checked: string[];
  unchecked: string[];
  pairs: { a: string; b: string; files: string[] }[];
}

export interface IntegrationOutcome {
  missionId: string;
  reviewBranch: string;
  reviewCommit: string | null;
  reviewPath: string | null;
  integrated: string[];
  skipped: { id: string; reason: string }[];
  conflicts: { id: string; files: string[] }[];
}

export interface Verification {
  startedMs: number;
  durationMs: number;
  exitCode: number | null;
  timedOut: boolean;
  passed: boolean;
  output: string;
}

export interface RemoveOutcome {
  id: string;
  branchDeleted: boolean;
  branchKept: string | null;
}

export interface FileVersions {
  path: string;
  original: string | null;
  modified: string | null;
}

export interface MissionGroup {
  mission: ListedMission | null;
  worktrees: ListedWorktree[];
}

// Missions in the order given (newest first), each with its worktrees in list order; worktrees of
// a mission not in the list come last, under no mission.
export function groupByMission(missions: ListedMission[], worktrees: ListedWorktree[]): MissionGroup[] {
  const groups: MissionGroup[] = missions.map((mission) => ({ mission, worktrees: [] }));
  const byId = new Map(groups.map((group) => [group.mission!.id, group]));
  const loose: ListedWorktree[] = [];
  for (const worktree of worktrees) {
    const group = byId.get(worktree.missionId);
    if (group) group.worktrees.push(worktree);
    else loose.push(worktree);
  }
  if (loose.length) groups.push({ mission: null, worktrees: loose });
  return groups;
}

export function shortOid(oid: string | null | undefined): string {
  return oid ? oid.slice(0, 7) : "";
}

function plural(n: number, one: string, many = one + "s"): string {
  return `${n} ${n === 1 ? one : many}`;
}

export function ownerOf(worktrees: ListedWorktree[], id: string): string {
  return worktrees.find((worktree) => worktree.id === id)?.owner ?? id;
}

export function snapshotText(snapshot: WorktreeSnapshot): string {
  return `Collected ${shortOid(snapshot.commit)} (${plural(snapshot.files.length, "file")} changed)`;
}

export function conflictText(report: ConflictReport, worktrees: ListedWorktree[]): string {
  const parts: string[] = [];
  if (report.checked.length < 2) parts.push("Collect at least two worktrees to compare them.");
  else if (report.pairs.length === 0) parts.push(`No conflicts between ${plural(report.checked.length, "collected worktree")}.`);
  for (const pair of report.pairs) {
    parts.push(`${ownerOf(worktrees, pair.a)} and ${ownerOf(worktrees, pair.b)} conflict in ${pair.files.join(", ")}.`);
  }
  if (report.unchecked.length) {
    parts.push(`Not collected yet: ${report.unchecked.map((id) => ownerOf(worktrees, id)).join(", ")}.`);
  }
  return parts.join("\n");
}

export function integrationText(outcome: IntegrationOutcome, worktrees: ListedWorktree[]): string {
  const parts: string[] = [];
  if (outcome.integrated.length) {
    parts.push(
      `Integrated ${outcome.integrated.map((id) => ownerOf(worktrees, id)).join(", ")} into ${outcome.reviewBranch}` +
        (outcome.reviewCommit ? ` (${shortOid(outcome.reviewCommit)}).` : "."),
    );
  } else parts.push(`Nothing was integrated into ${outcome.reviewBranch}.`);
  for (const skip of outcome.skipped) parts.push(`Skipped ${ownerOf(worktrees, skip.id)}: ${skip.reason}.`);
  for (const conflict of outcome.conflicts) {
    parts.push(`${ownerOf(worktrees, conflict.id)} conflicts with the review branch in ${conflict.files.join(", ")}.`);
  }
  return parts.join("\n");
}

export function verificationText(result: Verification): string {
  const seconds = (result.durationMs / 1000).toFixed(1);
  if (result.timedOut) return `Timed out after ${seconds} s.`;
  if (result.passed) return `Passed in ${seconds} s.`;
  return result.exitCode === null ? `Failed (stopped) after ${seconds} s.` : `Failed with exit code ${result.exitCode} after ${seconds} s.`;
}

export function removalText(outcome: RemoveOutcome, owner: string): string {
  if (outcome.branchKept) return `Removed ${owner}'s worktree; ${outcome.branchKept}.`;
  return outcome.branchDeleted ? `Removed ${owner}'s worktree and its branch.` : `Removed ${owner}'s worktree.`;
}

// The removal refused because the worktree holds changes that no snapshot has: the user may force it.
export function isUnsavedWorkRefusal(error: unknown): boolean {
  return (
    !!error &&
    typeof error === "object" &&
    (error as { kind?: unknown }).kind === "Conflict" &&
    /no snapshot holds/.test(String((error as { message?: unknown }).message ?? ""))
  );
}

// The worktrees an integration starts with: the collected ones that are still there.
export function defaultSelection(worktrees: ListedWorktree[]): string[] {
  return worktrees.filter((worktree) => worktree.present && worktree.snapshotCommit).map((worktree) => worktree.id);
}
