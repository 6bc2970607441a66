// The frame's own commands by id, for views that ask for them (a window "zolt:command" event).

import { focusAdjacentGroup, tidyLayout, toggleMaximize, togglePanel } from "../layout/dock";
import { useUi } from "../ui/store";
import { closeWorkspace, discardSavedLayout, manageTrust, pickAndOpenFolder } from "../workspace/actions";
import { closeActivePane, newTerminal, reopenClosedPane, splitActive } from "./panes";
import { openSettings } from "./settings_page";

const VIEW_COMMANDS: Record<string, string> = {
  "workbench.view.explorer": "explorer",
  "workbench.view.search": "search",
  "workbench.view.scm": "scm",
  "workbench.view.debug": "debug",
  "zolt.view.workspaces": "workspaces",
  "zolt.view.team": "team",
  "zolt.view.kestravo": "kestravo",
  "zolt.view.memory": "memory",
  "workbench.view.extensions": "extensions",
};

const COMMANDS: Record<string, () => void> = {
  "workbench.action.files.openFolder": () => void pickAndOpenFolder(),
  "workbench.action.closeFolder": () => void closeWorkspace(),
  "workbench.action.openSettings": () => openSettings(),
  "workbench.action.openGlobalKeybindings": () => openSettings("shortcuts"),
  "workbench.action.terminal.new": () => void newTerminal(),
  "workbench.action.togglePanel": () => togglePanel(),
  "workbench.action.toggleSidebarVisibility": () => useUi.setState((s) => ({ sidebarVisible: !s.sidebarVisible })),
  "workbench.action.splitEditorRight": () => splitActive("right"),
  "workbench.action.splitEditorDown": () => splitActive("below"),
  "workbench.action.focusNextGroup": () => focusAdjacentGroup(1),
  "workbench.action.focusPreviousGroup": () => focusAdjacentGroup(-1),
  "workbench.action.toggleMaximizeEditorGroup": () => toggleMaximize(),
  "workbench.action.closeActiveEditor": () => void closeActivePane(),
  "zolt.pane.reopen": () => reopenClosedPane(),
  "zolt.layout.tidy": () => tidyLayout(),
  "zolt.layout.discardSaved": () => void discardSavedLayout(),
  "zolt.workspace.manageTrust": () => void manageTrust(),
};

// Answers whether the id was the frame's.
export function runWorkbenchCommand(id: string): boolean {
  const view = VIEW_COMMANDS[id];
  if (view) {
    useUi.setState({ sidebarVisible: true, sidebarView: view, settingsOpen: false });
    return true;
  }
  const run = COMMANDS[id];
  if (!run) return false;
  run();
  return true;
}
