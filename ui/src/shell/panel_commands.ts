// The bottom panel taking the whole canvas and giving it back. Without a panel yet, a terminal opens
// there first, as the panel's own toggle does.

import { registerCommands, type Command } from "../commands/registry";
import { dockApi, togglePanelMaximized } from "../layout/dock";
import { newTerminal } from "./panes";

function toggleMaximizedPanel(): void {
  if (togglePanelMaximized()) return;
  if (!newTerminal("panel")) return;
  // The new panel is laid out in the next frame; only then has it a height to give back later.
  requestAnimationFrame(() => void togglePanelMaximized());
}

export function panelCommands(): Command[] {
  return [{ id: "workbench.action.toggleMaximizedPanel", title: "Toggle Maximized Panel", category: "View", when: () => !!dockApi(), run: toggleMaximizedPanel }];
}

export function registerPanelCommands(): () => void {
  return registerCommands(panelCommands());
}
