// @vitest-environment jsdom
import { beforeAll, describe, expect, it } from "vitest";
import { commandsForChord, getCommand } from "../commands/registry";
import { registerEditorCommands } from "../views/editor/commands";
import { registerShellCommands } from "./commands";

beforeAll(() => {
  registerShellCommands();
  registerEditorCommands();
});

describe("default chords", () => {
  it.each([
    ["ctrl+shift+p", "workbench.action.showCommands"],
    ["f1", "workbench.action.showCommandsF1"],
    ["ctrl+p", "workbench.action.quickOpen"],
    ["ctrl+g", "workbench.action.gotoLine"],
    ["ctrl+o", "workbench.action.files.openFolder"],
    ["ctrl+shift+e", "workbench.view.explorer"],
    ["ctrl+shift+f", "workbench.view.search"],
    ["ctrl+shift+g", "workbench.view.scm"],
    ["ctrl+shift+x", "workbench.view.extensions"],
    ["ctrl+b", "workbench.action.toggleSidebarVisibility"],
    ["ctrl+shift+b", "zolt.rightDock.toggle"],
    ["ctrl+=", "workbench.action.zoomIn"],
    ["ctrl+shift+=", "workbench.action.zoomInShift"],
    ["ctrl+numpad_add", "workbench.action.zoomInNumpad"],
    ["ctrl+-", "workbench.action.zoomOut"],
    ["ctrl+numpad_subtract", "workbench.action.zoomOutNumpad"],
    ["ctrl+0", "workbench.action.zoomReset"],
    ["ctrl+numpad0", "workbench.action.zoomResetNumpad"],
    ["ctrl+shift+`", "workbench.action.terminal.new"],
    ["ctrl+`", "workbench.action.terminal.toggle"],
    ["ctrl+j", "workbench.action.togglePanel"],
    ["shift+alt+=", "zolt.pane.splitRight"],
    ["shift+alt+-", "zolt.pane.splitDown"],
    ["f6", "zolt.pane.focusNext"],
    ["shift+f6", "zolt.pane.focusPrevious"],
    ["ctrl+shift+enter", "zolt.pane.maximize"],
    ["ctrl+shift+w", "zolt.pane.close"],
    ["ctrl+w", "workbench.action.closeActiveEditor"],
    ["ctrl+shift+t", "zolt.pane.reopen"],
    ["ctrl+alt+t", "zolt.layout.tidy"],
    ["ctrl+n", "workbench.action.files.newUntitledFile"],
    ["ctrl+s", "workbench.action.files.save"],
    ["ctrl+alt+s", "workbench.action.files.saveAll"],
    ["ctrl+,", "workbench.action.openSettings"],
  ])("%s runs %s", (chord, id) => {
    expect(commandsForChord(chord).map((c) => c.id)).toEqual([id]);
  });

  it("keeps the close-the-editor command out of the palette", () => {
    expect(getCommand("workbench.action.closeActiveEditor")?.hidden).toBe(true);
  });
});
