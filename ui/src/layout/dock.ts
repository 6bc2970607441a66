// The pane canvas on top of the docking library: placing new panes, tidying, splitting, moving the
// focus, maximising, closing with its questions, the closed-pane stacks, and the saved layout.

import type { DockviewApi, DockviewGroupPanel, IDockviewPanel, SerializedDockview } from "dockview-react";
import { create } from "zustand";
import { paneKind } from "./registry";
import type { PaneRequest } from "./open_pane";
import {
  autoPlacement,
  ClosedPaneStacks,
  evenSizes,
  evenRows,
  KEEP_MOUNTED_TYPES,
  newPaneId,
  paneMinimum,
  PANEL_DEFAULT_HEIGHT,
  PANEL_GROUP_ID,
  PANEL_MIN_HEIGHT,
  panelFirstHeight,
  tidyPlan,
  screenPlan,
  rowsOf,
  sameRows,
  tidyRows,
  type ClosedPane,
  type GridNode,
} from "./logic";
import { firstRoot } from "../workspace/store";
import { paneCellSize } from "../views/terminal/cell_size";

export { PANE_TYPES, PANEL_GROUP_ID, newPaneId } from "./logic";

interface DockState {
  ready: boolean;
  // The docking library is asked for (`loadDockCanvas`); until then the canvas is drawn empty without it.
  wanted: boolean;
  paneCount: number;
  maximised: boolean;
  panelShown: boolean;
  version: number;
  activeTitle: string | null;
}

export const useDock = create<DockState>(() => ({
  ready: false,
  wanted: false,
  paneCount: 0,
  maximised: false,
  panelShown: false,
  version: 0,
  activeTitle: null,
}));

let api: DockviewApi | null = null;
const reuseKeys = new Map<string, string>();
const closed = new ClosedPaneStacks();

export function dockApi(): DockviewApi | null {
  return api;
}

export function setDockApi(next: DockviewApi | null): void {
  api = next;
  refreshDockState();
  if (next) for (const resolve of dockWaiters.splice(0)) resolve();
}

const dockWaiters: (() => void)[] = [];

// Has the canvas draw the docking library (loading it the first time) and answers once its API is
// there. A canvas with no panes needs none of it, so the start leaves it until the workbench is
// interactive unless the saved layout has panes.
export function loadDockCanvas(): Promise<void> {
  if (api) return Promise.resolve();
  if (!useDock.getState().wanted) useDock.setState({ wanted: true });
  return new Promise((resolve) => dockWaiters.push(resolve));
}

// Whether the canvas has, or will have without being asked again, the docking library: commands that
// act on panes are offered while it loads, and their panes wait in `openPane`'s queue.
export function dockComing(): boolean {
  return !!api || useDock.getState().wanted;
}

let rememberedPanelHeight = PANEL_DEFAULT_HEIGHT;

function panelGroup() {
  return api?.getEdgeGroup("bottom");
}

function panelVisible(): boolean {
  return !!api && !!panelGroup() && api.isEdgeGroupVisible("bottom");
}

export function rememberPanelHeight(height: number | null): void {
  if (height !== null && height >= PANEL_MIN_HEIGHT) rememberedPanelHeight = height;
}

export function resetPanelHeight(): void {
  rememberedPanelHeight = PANEL_DEFAULT_HEIGHT;
}

// The bottom panel, created on first use at its first height.
function ensurePanel(): string {
  if (!api) throw new Error("The pane canvas is not ready.");
  if (!panelGroup()) {
    const group = api.addEdgeGroup("bottom", {
      id: PANEL_GROUP_ID,
      initialSize: panelFirstHeight(rememberedPanelHeight, api.height),
      minimumSize: PANEL_MIN_HEIGHT,
    });
    // The panel's tabs sit on top, like every other group's.
    group.setHeaderPosition("top");
  } else {
    if (!api.isEdgeGroupVisible("bottom")) api.setEdgeGroupVisible("bottom", true);
    // The docking library folds the panel to its tab strip when its last pane closes; a pane put
    // there would open out of sight. It opens again at the height a new panel takes.
    const group = panelGroup();
    if (group?.isCollapsed()) {
      group.expand();
      group.setSize({ height: panelFirstHeight(rememberedPanelHeight, api.height) });
    }
  }
  return PANEL_GROUP_ID;
}

// The panel's height before it took the whole canvas; null while it is not maximised.
let panelHeightBeforeMaximized: number | null = null;

export function panelMaximized(): boolean {
  return panelHeightBeforeMaximized !== null && panelVisible();
}

// The bottom panel takes the canvas's height (the grid above keeps only its minimum), and gives it back
// on the next call. A hidden panel is shown first; without a panel nothing happens.
export function togglePanelMaximized(): boolean {
  const group = api?.getGroup(PANEL_GROUP_ID);
  if (!api || !group || !panelGroup()) return false;
  if (!panelVisible()) {
    panelHeightBeforeMaximized = null;
    api.setEdgeGroupVisible("bottom", true);
  }
  if (panelHeightBeforeMaximized !== null) {
    const height = panelHeightBeforeMaximized;
    panelHeightBeforeMaximized = null;
    group.api.setSize({ height });
  } else {
    // The docking area's height is the grid's alone; with the panel's it is the whole canvas.
    panelHeightBeforeMaximized = Math.max(PANEL_MIN_HEIGHT, group.height);
    group.api.setSize({ height: api.height + group.height });
  }
  refreshDockState();
  return true;
}

// Shows or hides the bottom panel; its last height of at least 80 px is remembered when it hides (a
// maximised panel remembers the height it had before).
export function togglePanel(): void {
  if (!api) return;
  if (panelVisible()) {
    const group = api.getGroup(PANEL_GROUP_ID);
    const before = panelHeightBeforeMaximized;
    panelHeightBeforeMaximized = null;
    if (before !== null) group?.api.setSize({ height: before });
    rememberPanelHeight(before ?? (group ? group.height : null));
    api.setEdgeGroupVisible("bottom", false);
  } else if (panelGroup()) {
    api.setEdgeGroupVisible("bottom", true);
  }
  refreshDockState();
}

export function hidePanel(): void {
  if (panelVisible()) togglePanel();
}

// The canvas's height when the panel was last sized to it.
let canvasHeightSeen: number | null = null;

// When the canvas changes height (the window resized, the zoom changed) the bottom panel keeps its
// share of it instead of its pixels, and never takes more than half: a panel sized in a large window
// left the editors of a small or zoomed one a hundred pixels. A maximised panel follows on its own.
export function fitPanelToCanvasHeight(canvasHeight: number): void {
  const before = canvasHeightSeen;
  canvasHeightSeen = canvasHeight;
  const group = api?.getGroup(PANEL_GROUP_ID);
  if (!group || !panelVisible() || panelHeightBeforeMaximized !== null || canvasHeight <= 0) return;
  const scaled = before && before !== canvasHeight ? (group.height * canvasHeight) / before : group.height;
  const height = Math.round(Math.max(PANEL_MIN_HEIGHT, Math.min(scaled, canvasHeight / 2)));
  if (Math.abs(height - group.height) >= 1) group.api.setSize({ height });
}

export function refreshDockState(): void {
  useDock.setState((s) => ({
    ready: !!api,
    paneCount: api?.totalPanels ?? 0,
    maximised: api?.hasMaximizedGroup() ?? false,
    panelShown: panelVisible(),
    activeTitle: api?.activePanel?.title ?? null,
    version: s.version + 1,
  }));
}

export function keepMounted(type: string): boolean {
  return paneKind(type)?.keepMounted ?? KEEP_MOUNTED_TYPES.has(type);
}

function gridGroups(): DockviewGroupPanel[] {
  if (!api) return [];
  return api.groups.filter((g) => g.api.location.type === "grid");
}

let lastGridGroup: string | null = null;

export function noteActiveGroup(group: DockviewGroupPanel | undefined): void {
  if (group && group.api.location.type === "grid") lastGridGroup = group.id;
}

function referenceGroup(): DockviewGroupPanel | undefined {
  const grid = gridGroups();
  const active = api?.activeGroup;
  if (active && active.api.location.type === "grid") return active;
  return grid.find((g) => g.id === lastGridGroup) ?? grid[0];
}

export function panelsOfType(type: string): IDockviewPanel[] {
  return api?.panels.filter((p) => p.api.component === type) ?? [];
}

export function findPanel(id: string): IDockviewPanel | undefined {
  return api?.getPanel(id);
}

export function revealPane(id: string): boolean {
  const panel = findPanel(id);
  if (!panel) return false;
  panel.api.setActive();
  return true;
}

// A pane for a grid with no group fills the grid. Added with no position at all, the docking library
// puts it into the active group, which then is the bottom panel or a floating group.
interface NewPane {
  id: string;
  component: string;
  title: string;
  params: Record<string, unknown>;
  inactive?: boolean;
  renderer: "always" | "onlyWhenVisible";
  minimumWidth: number;
  minimumHeight: number;
}

function addToEmptyGrid(base: NewPane): void {
  api!.addPanel({ ...base, position: { direction: "right" } });
}

// Places a new pane by the canvas rules and answers its id.
export function openPaneNow(request: PaneRequest): string {
  if (!api) throw new Error("The pane canvas is not ready.");
  if (request.reuseKey) {
    for (const [id, key] of reuseKeys) {
      const panel = api.getPanel(id);
      if (!panel) reuseKeys.delete(id);
      else if (key === request.reuseKey && panel.api.component === request.type) {
        if (!request.inactive) panel.api.setActive();
        return id;
      }
    }
  }
  const id = request.id ?? newPaneId(request.type);
  const base: NewPane = {
    id,
    component: request.type,
    title: request.title,
    params: request.params,
    inactive: request.inactive,
    renderer: keepMounted(request.type) ? "always" : "onlyWhenVisible",
    minimumWidth: paneMinimum(request.type).width,
    minimumHeight: paneMinimum(request.type).height,
  };
  const placement = request.placement ?? "auto";
  const beside = request.beside ? api.getPanel(request.beside) : undefined;
  const ref = referenceGroup();
  if (placement === "panel") {
    api.addPanel({ ...base, position: { referenceGroup: ensurePanel(), direction: "within" } });
  } else if (placement === "float") {
    api.addPanel({ ...base, floating: { width: 720, height: 460 } });
  } else if (beside && beside.api.group.api.location.type === "grid" && placement !== "tab" && placement !== "active") {
    const direction = placement === "below" || placement === "left" || placement === "above" ? placement : "right";
    api.addPanel({ ...base, position: { referencePanel: beside, direction } });
  } else if (!ref) {
    addToEmptyGrid(base);
  } else if (placement === "tab" || placement === "active") {
    api.addPanel({ ...base, position: { referenceGroup: ref, direction: "within" } });
  } else if (placement === "right" || placement === "below" || placement === "left" || placement === "above") {
    api.addPanel({ ...base, position: { referenceGroup: ref, direction: placement } });
  } else {
    const choice = autoPlacement(gridGroups().map((g) => ({ id: g.id, width: g.width, height: g.height })));
    if (choice) api.addPanel({ ...base, position: { referenceGroup: choice.group, direction: choice.direction } });
    else addToEmptyGrid(base);
  }
  if (request.reuseKey) reuseKeys.set(id, request.reuseKey);
  refreshDockState();
  return id;
}

// What a session pane spends on chrome around its screen: the header line (28), the folded
// composer (27) and the screen's padding (2) in height; the screen's padding and scroll bar in width.
const SESSION_CHROME = { width: 20, height: 57 };

// The plan for n panes of the grid: for a grid of session panes only, the one that gives each
// terminal the most rows and columns; else rows of near-square cells.
function gridPlan(n: number, sessionsOnly: boolean) {
  if (!api) return null;
  const cell = sessionsOnly ? paneCellSize() : null;
  return cell ? screenPlan(n, api.width, api.height, cell, SESSION_CHROME) : tidyPlan(n, api.width / Math.max(1, api.height));
}

const onlySessions = (panels: IDockviewPanel[]) => panels.length > 0 && panels.every((p) => p.api.component === "session");

// Lays the grid's panes out as rows of near-square cells, each pane in a group of its own.
export function tidyLayout(): void {
  if (!api) return;
  const grid = gridGroups();
  const panels = grid.flatMap((g) => g.panels);
  const plan = gridPlan(panels.length, onlySessions(panels));
  if (!plan) return;
  const state = api.toJSON();
  const width = api.width;
  const height = api.height;
  const heights = evenSizes(height, plan.rows);
  let index = 0;
  const rows = plan.perRow.map((count, r) => {
    const widths = evenSizes(width, count);
    const leaves = widths.map((size) => {
      const panel = panels[index++];
      return { type: "leaf" as const, size, data: { id: `tidy-${r}-${index}`, views: [panel.id], activeView: panel.id } };
    });
    return { type: "branch" as const, size: heights[r], data: leaves };
  });
  const root =
    plan.rows === 1
      ? { type: "branch" as const, size: height, data: rows[0].data }
      : { type: "branch" as const, size: width, data: rows };
  const next: SerializedDockview = {
    ...state,
    grid: { root, width, height, orientation: (plan.rows === 1 ? "HORIZONTAL" : "VERTICAL") as never },
    activeGroup: undefined,
  };
  // Building the grid again activates a group of its own choosing: the pane the user was in (a
  // terminal just opened, say) stays the active one and keeps the keyboard.
  const active = api.activePanel?.id;
  api.fromJSON(next, { reuseExistingPanels: true });
  if (active) api.getPanel(active)?.api.setActive();
  refreshDockState();
}

// Puts back an arrangement of the same panes that `serializeLayout` gave, keeping each pane's view (a
// terminal keeps its screen) as tidying does.
export function rearrange(layout: SerializedDockview): void {
  if (!api) return;
  const active = api.activePanel?.id;
  api.fromJSON(layout, { reuseExistingPanels: true });
  if (active) api.getPanel(active)?.api.setActive();
  refreshDockState();
}

// The grid's rows of panes, when it holds only session panes laid out in rows (see `tidyRows`).
function sessionRows(): string[][] | null {
  if (!api) return null;
  const grid = gridGroups();
  if (!grid.length || !grid.every((g) => g.panels.length === 1 && g.panels[0].api.component === "session")) return null;
  const layout = api.toJSON().grid;
  return tidyRows(layout.root as GridNode, layout.orientation as "HORIZONTAL" | "VERTICAL");
}

// Opens one new session pane and arranges the sessions as after any new one (`autoArrangeSessions`).
// In a grid of sessions laid out in rows the pane goes after the last one, and the panes that the tidy
// plan for one more puts in another row move there, one by one, before the cells are sized evenly:
// tidying builds every group, tab bar and sash of the grid anew, and doing that for each new terminal
// left the page megabytes per pane that it never gave back. Answers the pane's id.
export function openSessionArranged(request: PaneRequest): string {
  const rows = sessionRows();
  if (!api || !rows) {
    const id = openPaneNow(request);
    autoArrangeSessions();
    return id;
  }
  const last = rows[rows.length - 1];
  const id = openPaneNow({ ...request, placement: "right", beside: last[last.length - 1] });
  const order = [...rows.flat(), id];
  const plan = gridPlan(order.length, true);
  if (plan) {
    const target = rowsOf(order, plan.perRow);
    if (moveIntoRows(target)) sizeRowsEvenly(target);
    else tidyLayout();
    api.getPanel(id)?.api.setActive();
  }
  refreshDockState();
  return id;
}

// Moves panes until the grid's rows are `target`, top to bottom and left to right; a pane already in
// its place stays. Answers whether the grid ended up so.
function moveIntoRows(target: string[][]): boolean {
  if (!api) return false;
  const groupOf = (id: string) => api!.getPanel(id)?.group;
  // Read again only after a move: serialising the grid costs as much as it holds.
  let rows = sessionRows();
  for (let k = 0; k < target.length; k++) {
    for (let i = 0; i < target[k].length; i++) {
      const id = target[k][i];
      const group = groupOf(id);
      if (!rows || !group) return false;
      if (rows[k]?.[i] === id) continue;
      const left = i > 0 ? groupOf(target[k][i - 1]) : undefined;
      const first = i === 0 && k < rows.length ? groupOf(rows[k][0]) : undefined;
      if (left) group.api.moveTo({ group: left, position: "right", skipSetActive: true });
      else if (first) group.api.moveTo({ group: first, position: "left", skipSetActive: true });
      else if (i === 0 && k >= rows.length) group.api.moveTo({ position: "bottom", skipSetActive: true });
      else return false;
      rows = sessionRows();
    }
  }
  return rows !== null && sameRows(rows, target);
}

// Each row's cells share its width evenly, and the rows share the height (the remainders go last).
function sizeRowsEvenly(rows: string[][]): void {
  if (!api) return;
  const heights = evenSizes(api.height, rows.length);
  rows.forEach((row, r) => {
    const widths = evenSizes(api!.width, row.length);
    row.forEach((id, i) => {
      const size = rows.length > 1 && i === 0 ? { width: widths[i], height: heights[r] } : { width: widths[i] };
      api!.getPanel(id)?.group.api.setSize(size);
    });
  });
}

// After new sessions: tidy when every grid group holds only session panes.
export function autoArrangeSessions(): void {
  const grid = gridGroups();
  if (grid.length && grid.every((g) => g.panels.every((p) => p.api.component === "session"))) tidyLayout();
}

// A grid of session panes whose least sizes no longer fit the canvas (the window made smaller, or the
// zoom larger, after the panes were laid out) is tidied again for the canvas it has now: the grid
// keeps each pane's least size and runs past the canvas's edge, under the right dock and out of the
// window, so the last column or row of terminals could not be seen or reached. A grid with other
// panes keeps its arrangement: the user made it. Answers whether it tidied.
//
// A grid of single session panes in tidy rows is also tidied again when the canvas's new shape asks
// for other rows and columns (a window made narrow: three columns of agents read better than four
// cut to thirty columns each); the panes keep their order.
export function refitSessionGrid(): boolean {
  if (!api || api.hasMaximizedGroup()) return false;
  const grid = gridGroups();
  if (!grid.length || !grid.every((g) => g.panels.every((p) => p.api.component === "session"))) return false;
  const overflows = api.minimumWidth > api.width + 1 || api.minimumHeight > api.height + 1;
  const rows = sessionRows();
  const plan = gridPlan(grid.flatMap((g) => g.panels).length, true);
  if (!plan) return false;
  const planned = rows !== null && sameRows(rows, rowsOf(rows.flat(), plan.perRow));
  // Rows already as the tidy puts them are left: no plan fits this many panes on this canvas. Rows
  // the user arranged otherwise are left too while they fit.
  if (planned || (!overflows && (rows === null || !evenRows(rows.map((r) => r.length))))) return false;
  tidyLayout();
  return true;
}

export function toggleMaximize(panelId?: string): void {
  if (!api) return;
  if (api.hasMaximizedGroup()) api.exitMaximizedGroup();
  else {
    const panel = panelId ? api.getPanel(panelId) : api.activePanel;
    if (panel) api.maximizeGroup(panel);
  }
  refreshDockState();
}

export function focusAdjacentGroup(step: 1 | -1): void {
  if (!api) return;
  const groups = api.groups.filter((g) => {
    const type = g.api.location.type;
    if (!g.panels.length || type === "floating") return false;
    return type !== "edge" || api!.isEdgeGroupVisible("bottom");
  });
  if (!groups.length) return;
  const at = groups.findIndex((g) => g.id === api!.activeGroup?.id);
  const next = groups[(at + step + groups.length) % groups.length];
  const panel = next.activePanel;
  panel?.api.setActive();
  // A pane whose content is a native view takes the keyboard there.
  if (panel) paneKind(panel.api.component)?.focusView?.(panel.id);
}

export function movePanelToSide(panel: IDockviewPanel, direction: "right" | "below"): boolean {
  if (panel.api.group.panels.length < 2) return false;
  panel.api.moveTo({ group: panel.api.group, position: direction === "right" ? "right" : "bottom" });
  return true;
}

export function floatPanel(panel: IDockviewPanel): void {
  api?.addFloatingGroup(panel, { width: 720, height: 460 } as never);
}

export function rememberClosed(pane: ClosedPane): void {
  closed.push(firstRoot(), pane);
}

export function hasClosedPanes(): boolean {
  return closed.size(firstRoot()) > 0;
}

export function popClosedPane(): ClosedPane | undefined {
  return closed.pop(firstRoot());
}

export function removePanel(id: string): void {
  const panel = api?.getPanel(id);
  if (panel) api!.removePanel(panel);
  reuseKeys.delete(id);
  refreshDockState();
}

export function serializeLayout(): SerializedDockview | null {
  return api ? api.toJSON() : null;
}

// A restored layout's panes get the least sizes of their kinds.
function withMinimums(layout: SerializedDockview): SerializedDockview {
  const panels = Object.fromEntries(
    Object.entries(layout.panels ?? {}).map(([id, panel]) => {
      const least = paneMinimum(panel.contentComponent ?? "");
      // The least sizes of this version: a layout saved with larger ones would not fit the canvas.
      return [id, { ...panel, minimumWidth: least.width, minimumHeight: least.height }];
    }),
  );
  return { ...layout, panels };
}

export function restoreLayout(layout: SerializedDockview): void {
  if (!api) return;
  // A restored panel has its saved height, not the maximised one the old panel kept.
  panelHeightBeforeMaximized = null;
  api.fromJSON(withMinimums(layout));
  // The saved layout does not carry where the panel's tabs sit: restored as they were made, they went
  // below its content and covered the terminal's last rows.
  panelGroup()?.setHeaderPosition("top");
  refreshDockState();
}

export function clearLayout(): void {
  api?.clear();
  reuseKeys.clear();
  panelHeightBeforeMaximized = null;
  refreshDockState();
}
