// What the Source Control view derives from the back end's answers: file groups, counts, the commit
// decision and the texts it shows. Pure, so it can be checked without a window.

export interface StatusEntry {
  path: string;
  origPath: string | null;
  index: string;
  worktree: string;
  untracked: boolean;
  conflicted: boolean;
}

export interface RepoStatus {
  repoRoot: string;
  branch: string | null;
  detached: boolean;
  headOid: string | null;
  upstream: string | null;
  ahead: number;
  behind: number;
  files: StatusEntry[];
}

export interface LogEntry {
  oid: string;
  shortOid: string;
  authorName: string;
  authorEmail: string;
  timestamp: number;
  subject: string;
}

export interface DiffText {
  text: string;
  truncated: boolean;
  files: number;
}

export interface FileGroups {
  conflicts: StatusEntry[];
  staged: StatusEntry[];
  changes: StatusEntry[];
  untracked: StatusEntry[];
}

// A file with both staged and unstaged edits shows in both groups, as git itself reports it.
export function groupFiles(files: StatusEntry[]): FileGroups {
  const groups: FileGroups = { conflicts: [], staged: [], changes: [], untracked: [] };
  for (const file of files) {
    if (file.conflicted) groups.conflicts.push(file);
    else if (file.untracked) groups.untracked.push(file);
    else {
      if (file.index !== ".") groups.staged.push(file);
      if (file.worktree !== ".") groups.changes.push(file);
    }
  }
  return groups;
}

// The path under the repository's folder, for display and for finding the file in a diff.
export function relativeTo(root: string, path: string): string {
  const base = root.endsWith("/") ? root : root + "/";
  return path.startsWith(base) ? path.slice(base.length) : path;
}

export function fileName(path: string): string {
  const cut = path.replace(/\/+$/, "").lastIndexOf("/");
  return cut < 0 ? path : path.slice(cut + 1);
}

// The folder part shown beside the name, empty for files at the top.
export function folderOf(relative: string): string {
  const cut = relative.lastIndexOf("/");
  return cut < 0 ? "" : relative.slice(0, cut);
}

// The letter shown beside a file in a group: the side of the status that group is about.
export function statusLetter(file: StatusEntry, group: keyof FileGroups): string {
  if (group === "untracked") return "U";
  if (group === "conflicts") return "!";
  const letter = group === "staged" ? file.index : file.worktree;
  return letter === "." ? "" : letter;
}

const LETTER_WORDS: Record<string, string> = {
  M: "Modified",
  T: "Type changed",
  A: "Added",
  D: "Deleted",
  R: "Renamed",
  C: "Copied",
  U: "Untracked",
  "!": "Conflict",
};

export function letterTitle(letter: string): string {
  return LETTER_WORDS[letter] ?? letter;
}

export function branchLabel(status: RepoStatus): string {
  if (status.detached) return status.headOid ? `(${status.headOid.slice(0, 7)})` : "(detached)";
  return status.branch ?? "—";
}

// The tracked and untracked paths of a selection, as `git_discard` takes them.
export function discardSets(files: StatusEntry[]): { tracked: string[]; untracked: string[] } {
  const tracked: string[] = [];
  const untracked: string[] = [];
  for (const file of files) (file.untracked ? untracked : tracked).push(file.path);
  return { tracked, untracked };
}

export type CommitPlan =
  | { kind: "refuse"; message: string }
  | { kind: "nothing"; message: string }
  | { kind: "offer-stage-all"; paths: string[] }
  | { kind: "commit" };

// What a press of Commit (or Amend) does with the message and the repository's files. An amend may
// keep the old message (an empty one) and may have nothing staged (rewording only).
export function planCommit(message: string, amend: boolean, files: StatusEntry[]): CommitPlan {
  if (!amend && message.trim() === "") return { kind: "refuse", message: "Enter a commit message." };
  if (amend) return { kind: "commit" };
  const groups = groupFiles(files);
  if (groups.staged.length > 0) return { kind: "commit" };
  const rest = [...groups.changes, ...groups.untracked, ...groups.conflicts].map((file) => file.path);
  if (rest.length === 0) return { kind: "nothing", message: "There are no changes to commit." };
  return { kind: "offer-stage-all", paths: [...new Set(rest)] };
}

export function commitDoneText(amend: boolean, commit: string): string {
  return `${amend ? "Amended" : "Committed"} ${commit}`;
}

export function commitFailedText(amend: boolean, error: string): string {
  return `${amend ? "Amend" : "Commit"} failed: ${error}`;
}

export function stageFailedText(error: string): string {
  return `Staging failed, nothing was committed: ${error}`;
}

// Git refuses to run in a folder that is not trusted; the view then explains instead of failing.
export function isTrustRefusal(error: unknown): boolean {
  return (
    !!error &&
    typeof error === "object" &&
    (error as { kind?: unknown }).kind === "Conflict" &&
    /trust this folder/i.test(String((error as { message?: unknown }).message ?? ""))
  );
}

// Shown above the repositories while the folder is not trusted: git works, the repository's own
// programs do not run, and pull and push (which would start ssh or credential programs) wait for trust.
export const RESTRICTED_GIT_NOTE =
  "Restricted Mode: git works here, but this repository's hooks, filters and other programs do not run, and pull and push need a trusted folder.";

export const TRUST_MESSAGE =
  "Source control is off while this folder is not trusted: trust this folder to use source control.";

// The part of a whole-repository diff that belongs to one file (by its path under the repository).
export function fileDiffSection(diff: string, relative: string): string {
  const lines = diff.split("\n");
  const out: string[] = [];
  let inside = false;
  for (const line of lines) {
    if (line.startsWith("diff --git ")) {
      const header = line.slice("diff --git ".length);
      inside = header === `a/${relative} b/${relative}` || header.endsWith(` b/${relative}`);
    } else if (line.startsWith("diff --cc ")) {
      // An unmerged file is shown as a combined diff under its plain path.
      inside = line.slice("diff --cc ".length) === relative;
    }
    if (inside) out.push(line);
  }
  while (out.length && out[out.length - 1] === "") out.pop();
  return out.join("\n");
}

// A unified diff line's kind, for colouring.
export function diffLineKind(line: string): "add" | "del" | "hunk" | "meta" | "context" {
  if (line.startsWith("+++") || line.startsWith("---") || line.startsWith("diff --") || line.startsWith("index "))
    return "meta";
  if (line.startsWith("@@")) return "hunk";
  if (line.startsWith("+")) return "add";
  if (line.startsWith("-")) return "del";
  return "context";
}

export function relativeTime(seconds: number, nowMs: number): string {
  if (!seconds) return "";
  const delta = Math.max(0, Math.round(nowMs / 1000 - seconds));
  if (delta < 60) return "just now";
  const units: [number, string][] = [
    [60 * 60 * 24 * 365, "year"],
    [60 * 60 * 24 * 30, "month"],
    [60 * 60 * 24 * 7, "week"],
    [60 * 60 * 24, "day"],
    [60 * 60, "hour"],
    [60, "minute"],
  ];
  for (const [size, word] of units) {
    if (delta >= size) {
      const n = Math.floor(delta / size);
      return `${n} ${word}${n === 1 ? "" : "s"} ago`;
    }
  }
  return "just now";
}
