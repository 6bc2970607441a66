// The tree as the list of rows it shows: the roots, the entries of every expanded folder in listing
// order, and the placeholders for a folder still listing, one that failed, and a name being typed
// for a new entry. The view draws only the slice of this list that is in view.
//
// The list is kept as runs of consecutive entries of one folder (a folder's entries up to its next
// expanded subfolder), so building it costs one pass over the expanded folders' entries and no
// object per entry; a row is made when it is asked for.
import type { DirEntry } from "./tree";

export type FlatRow =
  | { kind: "root"; path: string; depth: 0 }
  | { kind: "entry"; path: string; depth: number; entry: DirEntry }
  // A new entry being named; `path` is the folder it goes into.
  | { kind: "create"; path: string; depth: number; mode: "file" | "folder" }
  | { kind: "loading"; path: string; depth: number }
  | { kind: "error"; path: string; depth: number; message: string };

export interface TreeShape {
  roots: readonly string[];
  children: Readonly<Record<string, readonly DirEntry[]>>;
  expanded: Readonly<Record<string, boolean>>;
  errors: Readonly<Record<string, string>>;
  // The folder a new entry is being named in, if any.
  creating?: { path: string; mode: "file" | "folder" } | null;
}

// Rows offset .. offset + (to - from) - 1: entries[from .. to) of one folder, or one placeholder row.
interface Run {
  offset: number;
  depth: number;
  entries: readonly DirEntry[] | null;
  from: number;
  to: number;
  single: FlatRow | null;
}

export class FlatRows {
  readonly length: number;
  private readonly runs: Run[];

  constructor(runs: Run[], length: number) {
    this.runs = runs;
    this.length = length;
  }

  at(index: number): FlatRow | undefined {
    if (index < 0 || index >= this.length) return undefined;
    const runs = this.runs;
    let lo = 0;
    let hi = runs.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (runs[mid].offset <= index) lo = mid;
      else hi = mid - 1;
    }
    const run = runs[lo];
    if (run.single) return run.single;
    const entry = run.entries![run.from + index - run.offset];
    return { kind: "entry", path: entry.path, depth: run.depth, entry };
  }

  // The index of the row of a root or entry (not a placeholder), or -1 when it is not shown.
  indexOf(path: string | null | undefined): number {
    if (!path) return -1;
    for (const run of this.runs) {
      if (run.single) {
        if (run.single.kind === "root" && run.single.path === path) return run.offset;
        continue;
      }
      const entries = run.entries!;
      // Entries of a run share their folder: a run of another folder cannot hold the path.
      const first = entries[run.from];
      if (!first || !sameFolder(first.path, path)) continue;
      // An entry whose name is not valid UTF-8 may show the same path as a real one: it is never the one meant.
      for (let k = run.from; k < run.to; k++) {
        if (entries[k].path === path && !entries[k].lossyName) return run.offset + k - run.from;
      }
    }
    return -1;
  }

  // The paths of the selectable rows lo ..= hi.
  pathsBetween(lo: number, hi: number): string[] {
    const out: string[] = [];
    for (const run of this.runs) {
      const runEnd = run.offset + (run.single ? 1 : run.to - run.from);
      if (runEnd <= lo || run.offset > hi) continue;
      if (run.single) {
        if (run.single.kind === "root") out.push(run.single.path);
        continue;
      }
      const a = Math.max(lo, run.offset);
      const b = Math.min(hi, runEnd - 1);
      for (let i = a; i <= b; i++) {
        const entry = run.entries![run.from + i - run.offset];
        if (!entry.lossyName) out.push(entry.path);
      }
    }
    return out;
  }
}

function sameFolder(a: string, b: string): boolean {
  const cut = a.lastIndexOf("/");
  return b.lastIndexOf("/") === cut && b.startsWith(a.slice(0, cut + 1));
}

export function flattenTree(shape: TreeShape): FlatRows {
  const { children, expanded, errors, creating } = shape;
  const runs: Run[] = [];
  let length = 0;
  const single = (row: FlatRow) => {
    runs.push({ offset: length, depth: row.depth, entries: null, from: 0, to: 0, single: row });
    length += 1;
  };
  const span = (entries: readonly DirEntry[], from: number, to: number, depth: number) => {
    if (to <= from) return;
    runs.push({ offset: length, depth, entries, from, to, single: null });
    length += to - from;
  };
  // Folders being walked, so a link loop that lists a folder inside itself ends.
  const open = new Set<string>();
  const walk = (folder: string, depth: number) => {
    if (open.has(folder)) return;
    const entries = children[folder];
    if (!entries) {
      const message = errors[folder];
      single(message ? { kind: "error", path: folder, depth, message } : { kind: "loading", path: folder, depth });
      return;
    }
    open.add(folder);
    if (creating && creating.path === folder) single({ kind: "create", path: folder, depth, mode: creating.mode });
    let from = 0;
    for (let i = 0; i < entries.length; i++) {
      const entry = entries[i];
      if (entry.kind !== "dir" || !expanded[entry.path]) continue;
      span(entries, from, i + 1, depth);
      from = i + 1;
      walk(entry.path, depth + 1);
    }
    span(entries, from, entries.length, depth);
    open.delete(folder);
  };
  for (const root of shape.roots) {
    single({ kind: "root", path: root, depth: 0 });
    if (expanded[root]) walk(root, 1);
  }
  return new FlatRows(runs, length);
}

// Whether the row stands for an entry the user can select (placeholders cannot be).
export function selectable(row: FlatRow | undefined): row is FlatRow & { kind: "root" | "entry" } {
  // An entry whose name is not valid UTF-8 offers nothing to act on: its shown path could name another.
  return !!row && (row.kind === "root" || (row.kind === "entry" && !row.entry.lossyName));
}

export function isFolderRow(row: FlatRow | undefined): boolean {
  return !!row && (row.kind === "root" || (row.kind === "entry" && row.entry.kind === "dir" && !row.entry.lossyName));
}

// The folder a drop on this row goes into: the row itself when it is a folder, else its folder.
export function dropFolderOf(row: FlatRow, parentOf: (path: string) => string): string {
  if (row.kind === "entry" && row.entry.kind !== "dir") return parentOf(row.path);
  return row.path;
}

// The paths between two rows, both included, in the order shown; empty when either is not shown.
export function rangeBetween(rows: FlatRows, from: string, to: string): string[] {
  const a = rows.indexOf(from);
  const b = rows.indexOf(to);
  if (a < 0 || b < 0) return [];
  return rows.pathsBetween(Math.min(a, b), Math.max(a, b));
}

// The selectable row `step` rows away from `from` (clamped to the ends), or -1 when there is none.
export function stepSelectable(rows: FlatRows, from: number, step: number): number {
  if (rows.length === 0) return -1;
  const at = Math.max(0, Math.min(rows.length - 1, from + step));
  const dir = step >= 0 ? 1 : -1;
  // Move on past placeholders, then back if the end held only placeholders.
  for (let k = at; k >= 0 && k < rows.length; k += dir) if (selectable(rows.at(k))) return k;
  for (let k = at; k >= 0 && k < rows.length; k -= dir) if (selectable(rows.at(k))) return k;
  return -1;
}
