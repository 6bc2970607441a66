// Layout actions shared by the top bar, the menus and the commands.

import { dockApi, hidePanel, rearrange, resetPanelHeight, serializeLayout, tidyLayout, toggleMaximize, togglePanel, useDock } from "../layout/dock";
import { notify, notifyWithActions } from "../ui/notify";
import { useUi, UI_DEFAULTS } from "../ui/store";
import { newTerminal } from "./panes";

// Side bars back to their defaults, no maximised group, the bottom panel hidden at its default height,
// and the grid tidied.
export function resetLayout(): void {
  useUi.setState({ ...UI_DEFAULTS });
  if (dockApi()?.hasMaximizedGroup()) toggleMaximize();
  hidePanel();
  resetPanelHeight();
  tidyLayout();
}

// The panel button: shows or hides the bottom panel, or starts a terminal there when it holds nothing.
export function panelButton(): void {
  if (useDock.getState().panelShown || dockApi()?.getEdgeGroup("bottom")) togglePanel();
  else newTerminal("panel");
}

// Which panes lie in which group, in order, and nothing of sizes or which pane is active: what an undo
// must find unchanged so that it neither drops nor duplicates a pane.
function paneShape(layout: NonNullable<ReturnType<typeof serializeLayout>>): string {
  const views: string[][] = [];
  const walk = (node: { type: string; data: unknown }) => {
    if (node.type === "leaf") views.push([...((node.data as { views: string[] }).views ?? [])]);
    else for (const child of node.data as { type: string; data: unknown }[]) walk(child);
  };
  walk(layout.grid.root as { type: string; data: unknown });
  return JSON.stringify([views, Object.keys(layout.panels).sort()]);
}

// Tidy Layout as the user asks for it: tidying can scatter many tabs over as many tiles, so the notice
// offers the arrangement before it back, as long as nothing changed the layout since.
export async function tidyLayoutWithUndo(): Promise<void> {
  const before = serializeLayout();
  tidyLayout();
  const after = serializeLayout();
  if (!before || !after || JSON.stringify(before) === JSON.stringify(after)) return;
  const tidied = paneShape(after);
  const choice = await notifyWithActions("info", "The panes were tidied into a grid.", ["Undo"]);
  if (choice !== 0) return;
  const now = serializeLayout();
  if (!now || paneShape(now) !== tidied) {
    notify("info", "The layout changed after it was tidied, so it was left as it is.");
    return;
  }
  rearrange(before);
}
