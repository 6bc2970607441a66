// Which commands keep their chords where another part of the window wants the keyboard.

const ZOOM_COMMAND_IDS = [
  "workbench.action.zoomIn",
  "workbench.action.zoomInShift",
  "workbench.action.zoomInNumpad",
  "workbench.action.zoomOut",
  "workbench.action.zoomOutNumpad",
  "workbench.action.zoomReset",
  "workbench.action.zoomResetNumpad",
];

export const ZOOM_COMMANDS: ReadonlySet<string> = new Set(ZOOM_COMMAND_IDS);

// Inside a terminal only these chords are the window's; every other key goes to the program running
// there (Ctrl+B, Ctrl+W and Ctrl+C belong to the shell).
export const TERMINAL_APP_COMMANDS: ReadonlySet<string> = new Set([
  "workbench.action.showCommands",
  "workbench.action.showCommandsF1",
  "workbench.action.quickOpen",
  "zolt.agent.launch",
  "workbench.action.terminal.new",
  "workbench.action.terminal.toggle",
  "workbench.action.togglePanel",
  "zolt.pane.splitRight",
  "zolt.pane.splitDown",
  "zolt.pane.focusNext",
  "zolt.pane.focusPrevious",
  "zolt.pane.maximize",
  "zolt.pane.close",
  "zolt.pane.reopen",
  "zolt.layout.tidy",
  "zolt.rightDock.toggle",
  "workbench.action.openSettings",
  ...ZOOM_COMMAND_IDS,
  "workbench.action.debug.start",
  "workbench.action.debug.run",
  "workbench.action.debug.stop",
  "workbench.action.debug.restart",
  "workbench.action.debug.continue",
  "workbench.action.debug.pause",
  "workbench.action.debug.stepOver",
  "workbench.action.debug.stepInto",
  "workbench.action.debug.stepOut",
]);

// While the palette is open only these switch its mode; other chords do nothing.
export const PALETTE_COMMANDS: ReadonlySet<string> = new Set([
  "workbench.action.showCommands",
  "workbench.action.showCommandsF1",
  "workbench.action.quickOpen",
]);

export const CLOSE_PANE_COMMANDS: ReadonlySet<string> = new Set(["zolt.pane.close", "workbench.action.closeActiveEditor"]);
