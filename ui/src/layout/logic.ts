// Pure rules of the pane canvas: pane ids, the tidy grid, the closed-pane stacks, and the checks of
// a saved workspace session document.

export const PANE_TYPES = [
  "session", "editor", "diff", "merge", "browser", "explorer", "search", "git", "problems", "output", "settings",
  "audit", "sessions", "bookmarks", "extension", "review", "mcp", "plugin", "webview", "pty", "kestravo", "debugConsole",
] as const;

// Panes that keep their live state (terminals, frames) while hidden behind another tab.
export const KEEP_MOUNTED_TYPES = new Set(["session", "review", "mcp", "webview", "pty", "kestravo"]);

export const PANEL_GROUP_ID = "zolt-panel";

// The least size a pane of a kind is given in the grid, in CSS pixels, so that a split or a tidy of
// many panes leaves each one room for its header line, a few rows and its one-line composer (what is
// left of them scrolls inside the pane). Small enough that twenty agents fit the canvas of a 1366x768
// window at 125 % zoom with both side bars: a larger least size made the grid run past the canvas,
// its last column under the right dock.
const PANE_MINIMUMS: Record<string, { width: number; height: number }> = {
  session: { width: 140, height: 96 },
  browser: { width: 220, height: 120 },
};
const DEFAULT_MINIMUM = { width: 160, height: 100 };

export function paneMinimum(type: string): { width: number; height: number } {
  return PANE_MINIMUMS[type] ?? DEFAULT_MINIMUM;
}

let counter = 0;

// The type, a dash, the time in base 36, a dash and a running counter in base 36.
export function newPaneId(type: string, nowMs: number = Date.now()): string {
  counter += 1;
  return `${type}-${nowMs.toString(36)}-${counter.toString(36)}`;
}

export interface TidyPlan {
  columns: number;
  rows: number;
  // How many panes each row holds, top to bottom.
  perRow: number[];
}

// The grid for n panes on a canvas of the given aspect (width / height): rows of near-square cells
// a little wider than tall, with few empty cells.
export function tidyPlan(n: number, aspect: number): TidyPlan | null {
  if (n < 2) return null;
  let best: { c: number; r: number; score: number } | null = null;
  for (let c = 1; c <= n; c++) {
    const r = Math.ceil(n / c);
    if ((r - 1) * c >= n) continue;
    const score = Math.abs(Math.log((aspect * r) / c / 1.3)) + 0.35 * (r * c - n);
    if (!best || score < best.score) best = { c, r, score };
  }
  const { c, r } = best!;
  const base = Math.floor(n / r);
  const extra = n % r;
  const perRow = Array.from({ length: r }, (_, i) => base + (i < extra ? 1 : 0));
  return { columns: c, rows: r, perRow };
}

// Whether row lengths are a tidy's: the panes spread over the rows as evenly as possible, the longer
// rows first.
export function evenRows(perRow: number[]): boolean {
  if (perRow.length === 0) return false;
  const n = perRow.reduce((a, b) => a + b, 0);
  const base = Math.floor(n / perRow.length);
  const extra = n % perRow.length;
  return perRow.every((count, i) => count === base + (i < extra ? 1 : 0));
}

// What a grid cell of an agent's screen spends on chrome, in CSS pixels: its header line, its folded
// composer and the screen's padding (height); the screen's padding and scroll bar (width).
export interface ScreenChrome {
  width: number;
  height: number;
}

// The grid for n terminal panes: the columns that give every pane's screen the most of an 80 x 24
// terminal (the lesser of its columns over 80 and its rows over 24), so a grid of agents is chosen
// for what each agent's screen can show, not for the shape of its cells; equal choices go by the
// tidy's own score.
export function screenPlan(n: number, width: number, height: number, cell: { width: number; height: number }, chrome: ScreenChrome): TidyPlan | null {
  if (n < 2 || !(width > 0) || !(height > 0) || !(cell.width > 0) || !(cell.height > 0)) return tidyPlan(n, width / Math.max(1, height));
  const aspect = width / height;
  let best: { c: number; r: number; fit: number; score: number } | null = null;
  for (let c = 1; c <= n; c++) {
    const r = Math.ceil(n / c);
    if ((r - 1) * c >= n) continue;
    const cols = Math.floor((width / c - chrome.width) / cell.width);
    const rows = Math.floor((height / r - chrome.height) / cell.height);
    const fit = Math.min(cols / 80, rows / 24);
    const score = Math.abs(Math.log((aspect * r) / c / 1.3)) + 0.35 * (r * c - n);
    if (!best || fit > best.fit + 1e-9 || (Math.abs(fit - best.fit) <= 1e-9 && score < best.score)) best = { c, r, fit, score };
  }
  const { c, r } = best!;
  const base = Math.floor(n / r);
  const extra = n % r;
  return { columns: c, rows: r, perRow: Array.from({ length: r }, (_, i) => base + (i < extra ? 1 : 0)) };
}

// A grid as the layout saves it: leaves are groups (with the panes they hold), branches split their
// children across the orientation of their level (the root's is given; each level below turns).
export type GridNode =
  | { type: "leaf"; data: { id: string; views: string[] } }
  | { type: "branch"; data: GridNode[] };

// The rows of a grid laid out in rows as the tidy plan lays one out, each row the panes of its groups
// from left to right, when every group holds one pane: one horizontal row, or rows under one another
// (a row of one pane may stand alone). Null for any other shape.
export function tidyRows(root: GridNode, orientation: "HORIZONTAL" | "VERTICAL"): string[][] | null {
  if (root.type !== "branch" || root.data.length === 0) return null;
  const single = (node: GridNode): string | null => (node.type === "leaf" && node.data.views.length === 1 ? node.data.views[0] : null);
  const row = (nodes: GridNode[]): string[] | null => {
    const ids = nodes.map(single);
    return ids.every((id): id is string => id !== null) ? ids : null;
  };
  if (orientation === "HORIZONTAL") {
    const only = row(root.data);
    return only ? [only] : null;
  }
  const rows: string[][] = [];
  for (const child of root.data) {
    const cells = child.type === "leaf" ? row([child]) : row(child.data);
    if (!cells || cells.length === 0) return null;
    rows.push(cells);
  }
  return rows;
}

// Panes in order laid out in rows of the given lengths.
export function rowsOf(panes: string[], perRow: number[]): string[][] {
  let next = 0;
  return perRow.map((count) => panes.slice(next, (next += count)));
}

export function sameRows(a: string[][], b: string[][]): boolean {
  return a.length === b.length && a.every((row, i) => row.length === b[i].length && row.every((id, j) => id === b[i][j]));
}

// Even split of a length into parts, the remainder going to the last.
export function evenSizes(total: number, parts: number): number[] {
  const each = Math.floor(total / parts);
  return Array.from({ length: parts }, (_, i) => (i === parts - 1 ? total - each * (parts - 1) : each));
}

export const PANEL_DEFAULT_HEIGHT = 280;
export const PANEL_MIN_HEIGHT = 80;

// The bottom panel's first height: the remembered one, or while that is still the default and the
// canvas has a height, a third of the canvas kept between 160 and 280.
export function panelFirstHeight(remembered: number, canvasHeight: number): number {
  if (remembered !== PANEL_DEFAULT_HEIGHT || !(canvasHeight > 0)) return remembered;
  return Math.min(PANEL_DEFAULT_HEIGHT, Math.max(160, Math.round(canvasHeight / 3)));
}

export interface AreaGroup {
  id: string;
  width: number;
  height: number;
}

// "auto" placement: the grid group with the largest area (the later one on ties), split to its right
// when wider than tall, else below.
export function autoPlacement(groups: AreaGroup[]): { group: string; direction: "right" | "below" } | null {
  let best: AreaGroup | null = null;
  for (const g of groups) if (!best || g.width * g.height >= best.width * best.height) best = g;
  if (!best) return null;
  return { group: best.id, direction: best.width > best.height ? "right" : "below" };
}

export interface ClosedPane {
  type: string;
  params: Record<string, unknown>;
  title: string;
}

export const CLOSED_STACK_LIMIT = 30;

// One stack of closed panes per folder (keyed by the normalised first root).
export class ClosedPaneStacks {
  private stacks = new Map<string, ClosedPane[]>();

  static keyOf(root: string | null): string {
    if (!root) return "";
    const trimmed = root.replace(/\/+$/, "");
    return trimmed || "/";
  }

  push(root: string | null, pane: ClosedPane): void {
    const key = ClosedPaneStacks.keyOf(root);
    const stack = this.stacks.get(key) ?? [];
    stack.push(pane);
    if (stack.length > CLOSED_STACK_LIMIT) stack.splice(0, stack.length - CLOSED_STACK_LIMIT);
    this.stacks.set(key, stack);
  }

  pop(root: string | null): ClosedPane | undefined {
    return this.stacks.get(ClosedPaneStacks.keyOf(root))?.pop();
  }

  size(root: string | null): number {
    return this.stacks.get(ClosedPaneStacks.keyOf(root))?.length ?? 0;
  }
}

export const SIDE_VIEW_IDS = ["explorer", "search", "scm", "debug", "workspaces", "team", "kestravo", "memory", "extensions"];
const PLUGIN_VIEW = /^plugin:[A-Za-z0-9.-]+\/[\w.-]+$/;

export interface SessionDoc {
  v: 2;
  layout: unknown;
  expanded: string[];
  rail: { visible: boolean; view: string; width: number };
  dock: { visible: boolean; width: number; view: string };
  explorerSessions: boolean;
}

export type SessionCheck =
  | { kind: "none" }
  | { kind: "ignored" }
  | { kind: "broken"; reason: string }
  | { kind: "ok"; doc: SessionDoc; panelHeight: number | null };

const clampTo = (value: unknown, min: number, max: number, fallback: number) =>
  typeof value === "number" && Number.isFinite(value) ? Math.min(max, Math.max(min, Math.round(value))) : fallback;

// The pane types a serialised layout names, from its panels map.
export function layoutPaneTypes(layout: unknown): string[] {
  const panels = (layout as { panels?: Record<string, { contentComponent?: unknown }> } | null)?.panels;
  if (!panels || typeof panels !== "object") return [];
  return [...new Set(Object.values(panels).map((p) => String(p?.contentComponent ?? "")))];
}

// Reads a saved document: nothing saved, another version (ignored), a document that cannot be restored
// (with the reason shown to the user), or the document with every field checked and defaulted.
export function checkSessionDoc(text: unknown): SessionCheck {
  if (text === null || text === undefined || text === "") return { kind: "none" };
  if (typeof text !== "string") return { kind: "broken", reason: "it is not text" };
  let raw: unknown;
  try {
    raw = JSON.parse(text);
  } catch {
    return { kind: "broken", reason: "it is not valid JSON" };
  }
  if (!raw || typeof raw !== "object" || Array.isArray(raw)) return { kind: "broken", reason: "it is not an object" };
  const doc = raw as Record<string, any>;
  if (doc.v !== 2) return { kind: "ignored" };
  const known = new Set<string>(PANE_TYPES);
  const unknown = layoutPaneTypes(doc.layout).filter((t) => !known.has(t));
  if (unknown.length) return { kind: "broken", reason: `it contains pane types this version does not have (${unknown.join(", ")})` };
  const rail = doc.rail && typeof doc.rail === "object" ? doc.rail : {};
  const dock = doc.dock && typeof doc.dock === "object" ? doc.dock : {};
  let view = typeof rail.view === "string" ? rail.view : "explorer";
  if (view === "sessions") view = "workspaces";
  if (!SIDE_VIEW_IDS.includes(view) && !PLUGIN_VIEW.test(view)) view = "explorer";
  const panelSize = doc.layout?.edgeGroups?.bottom?.size ?? doc.layout?.panelSize;
  return {
    kind: "ok",
    doc: {
      v: 2,
      layout: doc.layout ?? null,
      expanded: Array.isArray(doc.expanded) ? doc.expanded.filter((p: unknown) => typeof p === "string") : [],
      rail: {
        visible: typeof rail.visible === "boolean" ? rail.visible : true,
        view,
        width: clampTo(rail.width, 180, 700, 260),
      },
      dock: {
        visible: typeof dock.visible === "boolean" ? dock.visible : true,
        width: clampTo(dock.width, 220, 640, 320),
        view: typeof dock.view === "string" && dock.view.startsWith("ext:") ? dock.view : "activity",
      },
      explorerSessions: typeof doc.explorerSessions === "boolean" ? doc.explorerSessions : true,
    },
    panelHeight: typeof panelSize === "number" && panelSize >= 80 ? panelSize : null,
  };
}
