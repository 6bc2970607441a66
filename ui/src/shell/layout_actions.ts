// Layout actions shared by the top bar, the menus and the commands.

import { dockApi, hidePanel, resetPanelHeight, tidyLayout, toggleMaximize, togglePanel, useDock } from "../layout/dock";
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
