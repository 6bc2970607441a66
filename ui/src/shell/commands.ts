// The workbench's own commands: views, side bars, panes, layout, terminals, zoom, the folder,
// preferences and the palette itself. Views add theirs in views/<name>/register.ts.

import { api } from "../api";
import { appVersion } from "../bridge";
import { registerCommands, type Command } from "../commands/registry";
import { dockApi, floatPanel, focusAdjacentGroup, hasClosedPanes, panelsOfType, PANEL_GROUP_ID, toggleMaximize, togglePanel, useDock } from "../layout/dock";
import { openPalette } from "../palette/state";
import { getSetting, setSetting } from "../settings/effective";
import { choose } from "../ui/notify";
import { chooseSideView, useUi } from "../ui/store";
import { closeWorkspace, discardSavedLayout, hasKeptBrokenLayout, manageTrust, pickAndOpenFolder, toBackground } from "../workspace/actions";
import { useWorkspace } from "../workspace/store";
import { unsavedDocuments } from "../workspace/unsaved";
import { closeActivePane, newTerminal, openToolPane, reopenClosedPane, splitActive } from "./panes";
import { resetLayout, tidyLayoutWithUndo } from "./layout_actions";
import { checkForUpdates, installUpdate, useUpdates } from "./updates";
import { openSettings } from "./settings_page";
import { zoomIn, zoomOut, zoomReset } from "./zoom_actions";
import { holdKeyboardFor } from "../ui/keyboard_hold";

const hasFolder = () => useWorkspace.getState().roots.length > 0;
const hasPane = () => !!dockApi()?.activePanel;

function showView(id: string): void {
  useUi.setState({ sidebarVisible: true, sidebarView: id, settingsOpen: false });
}

// Views that need a folder show how to open one while none is, so their commands always run.
function view(id: string, title: string, view: string, keybinding?: string): Command {
  return { id, title, category: "View", keybinding, run: () => showView(view) };
}

function toggleRightDock(): void {
  useUi.setState((s) => ({ rightDockVisible: !s.rightDockVisible || (s.windowNarrow && !s.rightDockNarrowOpen), rightDockNarrowOpen: !s.rightDockNarrowOpen }));
}

// The bottom panel's terminal: shown and hidden with the panel, made when the panel holds none.
function toggleTerminal(): void {
  const inPanel = panelsOfType("session").filter((p) => p.group?.id === PANEL_GROUP_ID);
  const shown = useDock.getState().panelShown;
  if (!inPanel.length) {
    newTerminal("panel");
    return;
  }
  if (shown) {
    togglePanel();
    return;
  }
  togglePanel();
  holdKeyboardFor(inPanel[0].id);
  inPanel[0].api.setActive();
}

async function reloadWindow(): Promise<void> {
  const docs = unsavedDocuments();
  const names = docs?.list() ?? [];
  if (docs && names.length) {
    const answer = await choose("Unsaved changes", `Reloading the window loses unsaved changes in ${names.join(", ")}.`, [
      { label: "Cancel", value: "cancel" },
      { label: "Don't Save", value: "discard", danger: true },
      { label: "Save All", value: "save", primary: true },
    ]);
    if (answer === "cancel" || answer === null) return;
    if (answer === "save" && !(await docs.saveAll())) return;
  }
  location.reload();
}

export const ABOUT_SENTENCE =
  "A workbench for running coding agents side by side: a code editor, terminals, a browser and CLI coding agents.";

async function about(): Promise<void> {
  const version = await appVersion().catch(() => "");
  await choose("About ZOLTMIRVA", `ZOLTMIRVA ${version}`.trim() + "\n\n" + ABOUT_SENTENCE, [{ label: "OK", value: "ok", primary: true }]);
}

function toggleDensity(): Promise<boolean> {
  return setSetting("user", "workbench.density", getSetting<string>("workbench.density") === "compact" ? "default" : "compact");
}

export function registerShellCommands(): () => void {
  return registerCommands([
    { id: "workbench.action.showCommands", title: "Show All Commands", category: "View", keybinding: "ctrl+shift+p", run: () => openPalette(">") },
    { id: "workbench.action.showCommandsF1", title: "Show All Commands", category: "View", keybinding: "f1", hidden: true, run: () => openPalette(">") },
    { id: "workbench.action.quickOpen", title: "Go to File…", category: "Go", keybinding: "ctrl+p", run: () => openPalette("") },
    { id: "workbench.action.gotoLine", title: "Go to Line…", category: "Go", keybinding: "ctrl+g", run: () => openPalette(":") },

    view("workbench.view.explorer", "Show Explorer", "explorer", "ctrl+shift+e"),
    view("workbench.view.search", "Find in Files", "search", "ctrl+shift+f"),
    view("workbench.view.scm", "Show Source Control", "scm", "ctrl+shift+g"),
    view("workbench.view.extensions", "Show Extensions", "extensions", "ctrl+shift+x"),
    view("zolt.view.workspaces", "Show Workspaces", "workspaces"),
    view("zolt.view.team", "Show Team", "team"),
    view("zolt.view.memory", "Show Memory", "memory"),
    { ...view("zolt.view.sessions", "Show Workspaces", "workspaces"), hidden: true },
    { id: "zolt.view.bookmarks", title: "Show Bookmarks", category: "View", run: () => openToolPane("bookmarks", "Bookmarks") },
    {
      id: "workbench.action.toggleSidebarVisibility",
      title: "Toggle Primary Side Bar Visibility",
      category: "View",
      keybinding: "ctrl+b",
      run: () => useUi.setState((s) => ({ sidebarVisible: !s.sidebarVisible })),
    },
    { id: "zolt.rightDock.toggle", title: "Toggle Secondary Side Bar Visibility", category: "View", keybinding: "ctrl+shift+b", run: toggleRightDock },
    { id: "workbench.action.zoomIn", title: "Zoom In", category: "View", keybinding: "ctrl+=", run: zoomIn },
    { id: "workbench.action.zoomInShift", title: "Zoom In", category: "View", keybinding: "ctrl+shift+=", hidden: true, run: zoomIn },
    { id: "workbench.action.zoomInNumpad", title: "Zoom In", category: "View", keybinding: "ctrl+numpad_add", hidden: true, run: zoomIn },
    { id: "workbench.action.zoomOut", title: "Zoom Out", category: "View", keybinding: "ctrl+-", run: zoomOut },
    { id: "workbench.action.zoomOutNumpad", title: "Zoom Out", category: "View", keybinding: "ctrl+numpad_subtract", hidden: true, run: zoomOut },
    { id: "workbench.action.zoomReset", title: "Reset Zoom", category: "View", keybinding: "ctrl+0", run: zoomReset },
    { id: "workbench.action.zoomResetNumpad", title: "Reset Zoom", category: "View", keybinding: "ctrl+numpad0", hidden: true, run: zoomReset },
    { id: "workbench.action.toggleDensity", title: "Toggle Compact Density", category: "View", run: toggleDensity },
    { id: "workbench.action.togglePanel", title: "Toggle Panel Visibility", category: "View", keybinding: "ctrl+j", run: () => (useDock.getState().panelShown || dockApi()?.getGroup(PANEL_GROUP_ID) ? togglePanel() : newTerminal("panel")) },
    { id: "workbench.action.resetLayout", title: "Reset Layout", category: "View", run: resetLayout },
    { id: "zolt.pane.explorer", title: "Open Explorer Pane", category: "View", when: hasFolder, run: () => openToolPane("explorer", "Explorer") },
    { id: "zolt.pane.git", title: "Open Source Control Pane", category: "View", when: hasFolder, run: () => openToolPane("git", "Source Control") },
    { id: "zolt.pane.sessions", title: "Open Sessions Pane", category: "View", run: () => openToolPane("sessions", "Sessions") },

    { id: "workbench.action.files.openFolder", title: "Open Folder…", category: "Workspace", keybinding: "ctrl+o", run: pickAndOpenFolder },
    { id: "workbench.action.closeFolder", title: "Close Folder", category: "Workspace", when: hasFolder, run: closeWorkspace },
    { id: "zolt.workspace.manageTrust", title: "Manage Trust", category: "Workspace", when: hasFolder, run: manageTrust },

    { id: "zolt.update.check", title: "Check for Updates…", category: "ZOLTMIRVA", when: () => useUpdates.getState().status.state !== "off", run: () => void checkForUpdates() },
    { id: "zolt.update.install", title: "Restart to Update", category: "ZOLTMIRVA", when: () => useUpdates.getState().status.state === "ready", run: () => void installUpdate() },

    { id: "workbench.action.terminal.new", title: "Create New Terminal", category: "Terminal", keybinding: "ctrl+shift+`", run: () => newTerminal("panel") },
    { id: "workbench.action.createTerminalEditor", title: "Create New Terminal in Editor Area", category: "Terminal", run: () => newTerminal() },
    { id: "workbench.action.terminal.toggle", title: "Toggle Terminal", category: "Terminal", keybinding: "ctrl+`", run: toggleTerminal },

    { id: "zolt.pane.splitRight", title: "Split Right", category: "Pane", keybinding: "shift+alt+=", run: () => splitActive("right") },
    { id: "zolt.pane.splitDown", title: "Split Down", category: "Pane", keybinding: "shift+alt+-", run: () => splitActive("below") },
    { id: "zolt.pane.focusNext", title: "Focus Next Pane", category: "Pane", keybinding: "f6", run: () => focusAdjacentGroup(1) },
    { id: "zolt.pane.focusPrevious", title: "Focus Previous Pane", category: "Pane", keybinding: "shift+f6", run: () => focusAdjacentGroup(-1) },
    { id: "zolt.pane.maximize", title: "Maximize or Restore Pane", category: "Pane", keybinding: "ctrl+shift+enter", when: hasPane, run: () => toggleMaximize() },
    { id: "zolt.pane.close", title: "Close Pane", category: "Pane", keybinding: "ctrl+shift+w", when: hasPane, run: closeActivePane },
    { id: "workbench.action.closeActiveEditor", title: "Close Pane", category: "Pane", keybinding: "ctrl+w", hidden: true, when: hasPane, run: closeActivePane },
    { id: "zolt.pane.reopen", title: "Reopen Closed Pane", category: "Pane", keybinding: "ctrl+shift+t", when: hasClosedPanes, run: reopenClosedPane },
    {
      id: "zolt.pane.float",
      title: "Float Pane",
      category: "Pane",
      when: hasPane,
      run: () => {
        const panel = dockApi()?.activePanel;
        if (panel) floatPanel(panel);
      },
    },
    { id: "zolt.layout.tidy", title: "Tidy Layout", category: "Layout", keybinding: "ctrl+alt+t", run: () => void tidyLayoutWithUndo() },
    { id: "zolt.layout.discardSaved", title: "Discard Saved Layout (Could Not Be Restored)", category: "Layout", when: hasKeptBrokenLayout, run: discardSavedLayout },

    { id: "workbench.action.openSettings", title: "Open Settings", category: "Preferences", keybinding: "ctrl+,", run: () => openSettings() },
    { id: "workbench.action.openGlobalKeybindings", title: "Open Keyboard Shortcuts", category: "Preferences", run: () => openSettings("shortcuts") },
    { id: "workbench.action.openAuditLog", title: "Open Audit Log", category: "Preferences", run: () => openToolPane("audit", "Audit Log") },

    { id: "zolt.window.keepRunning", title: "Close Window, Keep Sessions Running", category: "ZOLTMIRVA", run: toBackground },
    { id: "workbench.action.reloadWindow", title: "Reload Window", category: "Developer", run: reloadWindow },
    { id: "zolt.help.about", title: "About ZOLTMIRVA", category: "Help", run: about },
  ]);
}

// The recent projects for File > Open Recent, read when the folder changes.
export async function recentProjects(): Promise<{ path: string; name: string }[]> {
  const list = await api.recent.recent_list<{ path: string; name?: string; lastOpenedMs?: number }[]>().catch(() => []);
  return (Array.isArray(list) ? list : [])
    .filter((r) => typeof r?.path === "string")
    .sort((a, b) => (b.lastOpenedMs ?? 0) - (a.lastOpenedMs ?? 0))
    .map((r) => ({ path: r.path, name: r.name || r.path.slice(r.path.lastIndexOf("/") + 1) }));
}

export { chooseSideView };
