// The application menus, built from the registered commands and the code editor's own actions. A menu
// whose commands are not there yet says so in one disabled line.

import { displayChord } from "../commands/chords";
import { canRun, chordOf, getCommand, runCommand } from "../commands/registry";
import { invoke } from "../bridge";
import { useDock } from "../layout/dock";
import { getSetting } from "../settings/effective";
import type { MenuItem } from "../ui/menu";
import { useUi } from "../ui/store";
import { activeCodeEditor, runEditorAction } from "../views/editor/active_editor";
import { openWorkspace } from "../workspace/actions";
import { panelButton } from "./layout_actions";
import { installedEngines, useEngines } from "../agents/engines";
import { PRESETS } from "../agents/launch_requests";

const SEPARATOR: MenuItem = {};

// A command as a menu entry (nothing when it is not registered).
function command(id: string, label?: string, checked?: boolean): MenuItem[] {
  const found = getCommand(id);
  if (!found) return [];
  return [{ label: label ?? found.title, detail: displayChord(chordOf(found)), disabled: !canRun(found), checked, run: () => runCommand(id) }];
}

// One of the code editor's own actions, with its chord in the editor.
function editorAction(id: string, label: string, chord?: string): MenuItem {
  return { label, detail: displayChord(chord), disabled: !activeCodeEditor(), run: () => void runEditorAction(id) };
}

// Separators only between groups that have entries.
function groups(...parts: MenuItem[][]): MenuItem[] {
  const out: MenuItem[] = [];
  for (const part of parts.filter((p) => p.length)) {
    if (out.length) out.push(SEPARATOR);
    out.push(...part);
  }
  return out;
}

let recent: { path: string; name: string }[] = [];

// File > Open Recent lists these (the shell refreshes them when the folder changes).
export function setRecentProjects(next: { path: string; name: string }[]): void {
  recent = next;
}

function fileMenu(): MenuItem[] {
  const recentItems = recent.slice(0, 6).map((r) => ({ label: `Open Recent: ${r.name}`, detail: r.path, run: () => void openWorkspace([r.path]) }));
  return groups(
    [...command("workbench.action.files.newUntitledFile", "New File…"), ...command("workbench.action.terminal.new", "New Terminal")],
    [...command("workbench.action.files.openFolder"), ...recentItems, ...command("workbench.action.closeFolder")],
    [
      ...command("workbench.action.files.save", "Save"),
      ...command("workbench.action.files.saveAll", "Save All"),
      ...command("workbench.action.files.revert", "Revert File"),
      ...command("workbench.action.toggleAutoSave", "Auto Save", getSetting<string>("files.autoSave") !== "off"),
    ],
    [...command("workbench.action.openSettings", "Settings"), ...command("zolt.workspace.manageTrust", "Workspace: Manage Trust")],
    [...command("zolt.pane.close"), ...command("workbench.action.reloadWindow")],
    // Closing the window runs the close flow (running sessions, unsaved files).
    [{ label: "Exit", run: () => void invoke("plugin:window|close", { label: "main" }).catch(() => {}) }],
  );
}

function editMenu(): MenuItem[] {
  return groups(
    [editorAction("undo", "Undo", "ctrl+z"), editorAction("redo", "Redo", "ctrl+y")],
    [
      editorAction("editor.action.clipboardCutAction", "Cut", "ctrl+x"),
      editorAction("editor.action.clipboardCopyAction", "Copy", "ctrl+c"),
      editorAction("editor.action.clipboardPasteAction", "Paste", "ctrl+v"),
    ],
    [editorAction("actions.find", "Find", "ctrl+f"), editorAction("editor.action.startFindReplaceAction", "Replace", "ctrl+h"), ...command("workbench.view.search", "Find in Files")],
    [editorAction("editor.action.commentLine", "Toggle Line Comment", "ctrl+/")],
  );
}

function selectionMenu(): MenuItem[] {
  return groups(
    [
      editorAction("editor.action.selectAll", "Select All", "ctrl+a"),
      editorAction("editor.action.smartSelect.expand", "Expand Selection", "shift+alt+right"),
      editorAction("editor.action.smartSelect.shrink", "Shrink Selection", "shift+alt+left"),
    ],
    [
      editorAction("editor.action.copyLinesUpAction", "Copy Line Up", "shift+alt+up"),
      editorAction("editor.action.copyLinesDownAction", "Copy Line Down", "shift+alt+down"),
      editorAction("editor.action.moveLinesUpAction", "Move Line Up", "alt+up"),
      editorAction("editor.action.moveLinesDownAction", "Move Line Down", "alt+down"),
    ],
    [
      editorAction("editor.action.insertCursorAbove", "Add Cursor Above", "ctrl+alt+up"),
      editorAction("editor.action.insertCursorBelow", "Add Cursor Below", "ctrl+alt+down"),
      editorAction("editor.action.addSelectionToNextFindMatch", "Add Next Occurrence", "ctrl+d"),
    ],
  );
}

export function layoutItems(): MenuItem[] {
  const ui = useUi.getState();
  const maximised = useDock.getState().maximised;
  return groups(
    [
      { label: "Primary Side Bar", checked: ui.sidebarVisible, detail: displayChord(chordOf(getCommand("workbench.action.toggleSidebarVisibility")!)), run: () => runCommand("workbench.action.toggleSidebarVisibility") },
      { label: "Secondary Side Bar", checked: ui.rightDockVisible, detail: displayChord(chordOf(getCommand("zolt.rightDock.toggle")!)), run: () => runCommand("zolt.rightDock.toggle") },
      { label: "Panel", checked: useDock.getState().panelShown, run: panelButton },
    ],
    [
      ...command("zolt.layout.tidy"),
      ...command("zolt.pane.maximize", maximised ? "Restore Layout" : "Maximize Active Pane"),
      ...command("zolt.pane.splitRight"),
      ...command("zolt.pane.splitDown"),
      ...command("zolt.pane.focusNext"),
      ...command("zolt.pane.focusPrevious"),
      ...command("zolt.pane.reopen"),
      ...command("zolt.layout.discardSaved").filter((i) => !i.disabled),
    ],
    [
      ...command("zolt.pane.explorer"),
      ...command("zolt.pane.git"),
      ...command("zolt.pane.sessions"),
      ...command("workbench.actions.view.problems", "Open Problems Pane"),
    ],
    PRESETS.flatMap((p) => command(`zolt.agent.preset.${p.id}`, `Agents: ${p.label} (${p.count})`)),
    [...command("workbench.action.resetLayout")],
  );
}

function viewMenu(): MenuItem[] {
  return groups(
    [...command("workbench.action.showCommands", "Command Palette…")],
    [
      ...command("workbench.view.explorer", "Explorer"),
      ...command("workbench.view.search", "Search"),
      ...command("workbench.view.scm", "Source Control"),
      ...command("workbench.view.extensions", "Extensions"),
      ...command("zolt.view.workspaces", "Workspaces"),
      ...command("zolt.view.bookmarks", "Bookmarks"),
      ...command("workbench.view.debug", "Run and Debug"),
    ],
    [
      ...command("workbench.actions.view.problems", "Problems"),
      ...command("zolt.pane.output", "Output"),
      ...command("workbench.debug.action.toggleRepl", "Debug Console"),
      ...command("zolt.browser.open", "Browser"),
    ],
    [
      ...command("workbench.action.zoomIn"),
      ...command("workbench.action.zoomOut"),
      ...command("workbench.action.zoomReset"),
      ...command("workbench.action.toggleDensity"),
    ],
    layoutItems(),
  );
}

function goMenu(): MenuItem[] {
  return groups(
    [...command("workbench.action.quickOpen", "Go to File…"), ...command("workbench.action.gotoLine", "Go to Line…")],
    [
      editorAction("editor.action.revealDefinition", "Go to Definition", "f12"),
      editorAction("editor.action.goToReferences", "Go to References", "shift+f12"),
    ],
    [...command("zolt.pane.focusNext", "Next Group"), ...command("zolt.pane.focusPrevious", "Previous Group")],
  );
}

function terminalMenu(): MenuItem[] {
  return groups(
    [
      ...command("workbench.action.terminal.new", "New Terminal"),
      ...command("workbench.action.createTerminalEditor", "New Terminal in the Editor Area"),
      ...command("workbench.action.terminal.toggle", "Toggle Terminal"),
    ],
    [...command("zolt.pane.splitRight", "Split Right"), ...command("zolt.pane.splitDown", "Split Down")],
    [
      ...command("workbench.action.tasks.runTask"),
      ...command("workbench.action.tasks.build"),
      ...command("workbench.action.tasks.test"),
      ...command("workbench.action.tasks.showTasks"),
      ...command("workbench.action.tasks.restartTask"),
      ...command("workbench.action.tasks.terminate"),
    ],
    [...command("workbench.action.tasks.configureTaskRunner"), ...command("workbench.action.tasks.configureDefaultBuildTask")],
  );
}

function helpMenu(): MenuItem[] {
  return groups(
    [...command("workbench.action.showCommands", "Show All Commands"), ...command("workbench.action.openGlobalKeybindings", "Keyboard Shortcuts")],
    [...command("workbench.action.openAuditLog", "Audit Log"), ...command("workbench.action.reloadWindow")],
    [...command("zolt.help.about", "About ZOLTMIRVA")],
  );
}

const orNote = (items: MenuItem[], note: string): MenuItem[] => (items.length ? items : [{ label: note, disabled: true }]);

// The debugger's commands; they run a debugger when one is installed and otherwise say how to get one.
function runMenu(): MenuItem[] {
  return groups(
    [...command("workbench.action.debug.start"), ...command("workbench.action.debug.run")],
    [
      ...command("workbench.action.debug.stop"),
      ...command("workbench.action.debug.restart"),
      ...command("workbench.action.debug.continue"),
      ...command("workbench.action.debug.pause"),
      ...command("workbench.action.debug.stepOver"),
      ...command("workbench.action.debug.stepInto"),
      ...command("workbench.action.debug.stepOut"),
    ],
    [...command("workbench.action.debug.configure"), ...command("debug.addConfiguration")],
    [
      ...command("editor.debug.action.toggleBreakpoint"),
      ...command("workbench.debug.viewlet.action.addFunctionBreakpointAction"),
      ...command("workbench.debug.viewlet.action.toggleBreakpointsActivatedAction"),
      ...command("workbench.debug.viewlet.action.removeAllBreakpoints"),
    ],
    [...command("workbench.view.debug", "Run and Debug"), ...command("workbench.debug.action.toggleRepl", "Debug Console")],
  );
}

// "New {name}" per detected engine (with its version when known), then the launcher's commands.
function engineItems(): MenuItem[] {
  return installedEngines(useEngines.getState().list).flatMap((e) =>
    command(`zolt.agent.launch.${e.id}`, e.version ? `New ${e.name}  ·  ${e.version}` : `New ${e.name}`),
  );
}

export function agentCommands(): MenuItem[] {
  return groups(
    engineItems(),
    [...command("zolt.agent.launch"), ...command("zolt.agent.swarm"), ...command("zolt.agent.review"), ...command("zolt.team.new")],
    [...command("zolt.agent.stopActive"), ...command("zolt.agent.stopAll")],
  );
}

// The top bar's "New Agent": the detected agents and the launcher's presets.
export function newAgentItems(): MenuItem[] {
  return groups(engineItems(), [
    {
      label: "Launch preset… (Solo / Pair / Trio / Workbench)",
      submenu: PRESETS.flatMap((p) => command(`zolt.agent.preset.${p.id}`, `${p.label} (${p.count})`)),
    },
  ]);
}

function agentsMenu(): MenuItem[] {
  return orNote(agentCommands(), "No agents can be started here yet");
}

export const MENU_BUILDERS: Record<string, () => MenuItem[]> = {
  File: fileMenu,
  Edit: editMenu,
  Selection: selectionMenu,
  View: viewMenu,
  Go: goMenu,
  Run: runMenu,
  Agents: agentsMenu,
  Terminal: terminalMenu,
  Help: helpMenu,
};

export const MENU_NAMES = Object.keys(MENU_BUILDERS);
