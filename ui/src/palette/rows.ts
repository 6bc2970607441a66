// What the palette lists for its text, mode by mode. Pure, so the ranking can be tested without a window.

import { matchPositions, matchTier, queryKey, Tier, type NameIndex } from "./match";

export interface Row {
  key: string;
  label: string;
  // Positions in the label to highlight.
  positions?: number[];
  description?: string;
  chord?: string;
  // The file a row stands for, whose icon it shows.
  file?: string;
  // A note rather than a choice (a hint or a warning); it cannot be run.
  note?: boolean;
  run?: () => void;
}

export interface CommandEntry {
  id: string;
  label: string;
  // The title alone, so typing its start finds the command whatever its category.
  title: string;
  chord?: string;
  run(): void;
}

// Commands for the text after ">": with nothing typed the recently used come first, then all by
// label; otherwise the better matches first, recently used among equals.
export function commandRows(entries: CommandEntry[], query: string, recent: readonly string[]): Row[] {
  const q = queryKey(query);
  const recency = new Map(recent.map((id, i) => [id, i]));
  const rank = (id: string) => recency.get(id) ?? Number.MAX_SAFE_INTEGER;
  const scored: { entry: CommandEntry; tier: number }[] = [];
  for (const entry of entries) {
    const tier = q ? Math.max(matchTier(entry.label.toLowerCase(), 0, q), matchTier(entry.title.toLowerCase(), 0, q)) : 1;
    if (tier !== Tier.None) scored.push({ entry, tier });
  }
  scored.sort((a, b) => b.tier - a.tier || rank(a.entry.id) - rank(b.entry.id) || a.entry.label.localeCompare(b.entry.label));
  return scored.map(({ entry }) => ({
    key: entry.id,
    label: entry.label,
    positions: q ? matchPositions(entry.label, query) : undefined,
    chord: entry.chord,
    run: entry.run,
  }));
}

export function baseName(name: string): string {
  return name.slice(name.lastIndexOf("/") + 1);
}

function folderOf(name: string): string {
  const at = name.lastIndexOf("/");
  return at < 0 ? "" : name.slice(0, at);
}

// One file row: the base name with its matched characters, and its folder below the root.
export function fileRow(path: string, name: string, query: string, open: (path: string) => void): Row {
  const base = baseName(name);
  const offset = name.length - base.length;
  const positions = matchPositions(name, query)
    .filter((p) => p >= offset)
    .map((p) => p - offset);
  return { key: path, label: base, positions, description: folderOf(name), file: path, run: () => open(path) };
}

// The file list rows are drawn from: its names, and the absolute path of each.
export interface FileList {
  index: NameIndex;
  pathOf(i: number): string;
  // The place of an absolute path in the list, or -1.
  find(path: string): number;
}

// Files for the text typed: recently opened first when nothing is typed, else the ranked matches.
export function fileRows(files: FileList, query: string, recent: readonly string[], open: (path: string) => void): Row[] {
  const { index } = files;
  if (queryKey(query)) return index.search(query).map((i) => fileRow(files.pathOf(i), index.name(i), query, open));
  const rows: Row[] = [];
  const seen = new Set<string>();
  for (const path of recent) {
    const i = files.find(path);
    if (i < 0) continue;
    seen.add(path);
    rows.push(fileRow(path, index.name(i), "", open));
  }
  for (const i of index.search("")) {
    if (rows.length >= 50) break;
    const path = files.pathOf(i);
    if (!seen.has(path)) rows.push(fileRow(path, index.name(i), "", open));
  }
  return rows;
}

// The rows of ":" and a number, for an editor of `count` lines (null: no editor).
export function lineRows(text: string, count: number | null, go: (line: number) => void): Row[] {
  if (count === null) return [{ key: "no-editor", label: "Open a file in an editor to go to a line.", note: true }];
  const typed = text.trim();
  const line = /^\d+$/.test(typed) ? Number(typed) : NaN;
  if (line >= 1 && line <= count) return [{ key: `line-${line}`, label: `Go to line ${line}`, run: () => go(line) }];
  return [{ key: "line-hint", label: `Type a line number between 1 and ${count}`, note: true }];
}
