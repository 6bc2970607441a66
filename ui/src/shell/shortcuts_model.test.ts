import { describe, expect, test } from "vitest";
import { normalizeChord } from "../commands/chords";
import type { Command } from "../commands/registry";
import { chordConflicts, recordedBinding, rowMatches, shortcutRows } from "./shortcuts_model";

const run = () => {};
const COMMANDS: Command[] = [
  { id: "workbench.action.showCommands", title: "Show All Commands", category: "View", keybinding: "ctrl+shift+p", run },
  { id: "workbench.action.showCommandsF1", title: "Show All Commands", category: "View", keybinding: "f1", hidden: true, run },
  { id: "zolt.pane.focusNext", title: "Focus Next Pane", category: "Pane", keybinding: "f6", run },
  { id: "workbench.action.debug.pause", title: "Pause", category: "Debug", keybinding: "f6", run },
  { id: "zolt.hidden.noChord", title: "Internal", hidden: true, run },
  { id: "zolt.view.team", title: "Show Team", category: "View", run },
];

function rows(overrides: Record<string, string> = {}) {
  const chordOf = (c: Command) => (Object.prototype.hasOwnProperty.call(overrides, c.id) ? normalizeChord(overrides[c.id]) : c.keybinding ? normalizeChord(c.keybinding) : null);
  return shortcutRows(COMMANDS, chordOf, overrides);
}

describe("the shortcuts list", () => {
  test("lists shown commands and hidden ones with a chord, sorted by category and title", () => {
    expect(rows().map((r) => r.command.id)).toEqual([
      "workbench.action.debug.pause",
      "zolt.pane.focusNext",
      "workbench.action.showCommands",
      "workbench.action.showCommandsF1",
      "zolt.view.team",
    ]);
  });

  test("marks both commands of a shared chord, and a user's chord that collides", () => {
    const before = rows();
    expect(before.find((r) => r.command.id === "zolt.pane.focusNext")!.conflicts).toEqual(["Debug: Pause"]);
    expect(before.find((r) => r.command.id === "workbench.action.showCommands")!.conflicts).toEqual([]);
    const after = rows({ "zolt.view.team": "Shift+Control+P" });
    expect(after.find((r) => r.command.id === "zolt.view.team")).toMatchObject({ shown: "Ctrl+Shift+P", own: true, conflicts: ["View: Show All Commands"] });
    expect(after.find((r) => r.command.id === "workbench.action.showCommands")!.conflicts).toEqual(["View: Show Team"]);
  });

  test("a removed chord leaves the command listed without one and without conflicts", () => {
    const row = rows({ "workbench.action.debug.pause": "" }).find((r) => r.command.id === "workbench.action.debug.pause")!;
    expect(row).toMatchObject({ chord: null, shown: "", own: true, conflicts: [] });
    expect(rows({ "workbench.action.debug.pause": "" }).find((r) => r.command.id === "zolt.pane.focusNext")!.conflicts).toEqual([]);
  });

  test.each([
    ["", ["workbench.action.debug.pause", "zolt.pane.focusNext", "workbench.action.showCommands", "workbench.action.showCommandsF1", "zolt.view.team"]],
    ["team", ["zolt.view.team"]],
    ["zolt.pane", ["zolt.pane.focusNext"]],
    ["ctrl+shift+p", ["workbench.action.showCommands"]],
    ["Shift + Ctrl + P", ["workbench.action.showCommands"]],
    ["F6", ["workbench.action.debug.pause", "zolt.pane.focusNext"]],
    ["nothing like this", []],
  ])("search %j finds %j", (query, ids) => {
    expect(rows().filter((r) => rowMatches(r, query)).map((r) => r.command.id)).toEqual(ids);
  });
});

describe("recording a chord", () => {
  test("names the other commands the new chord would also run", () => {
    const list = rows();
    expect(chordConflicts(list, "zolt.view.team", "ctrl+shift+p")).toEqual(["View: Show All Commands"]);
    expect(chordConflicts(list, "workbench.action.showCommands", "ctrl+shift+p")).toEqual([]);
    expect(chordConflicts(list, "zolt.view.team", "not a chord+")).toEqual([]);
  });

  test.each([
    ["a new chord is stored in its normal form", "zolt.pane.focusNext", "ctrl+alt+n", "ctrl+alt+n"],
    ["the default chord again leaves no entry of the user's", "zolt.pane.focusNext", "f6", undefined],
    ["a chord for a command without a default is stored", "zolt.view.team", "ctrl+shift+9", "ctrl+shift+9"],
  ])("%s", (_name, id, chord, stored) => {
    expect(recordedBinding(COMMANDS.find((c) => c.id === id)!, chord)).toBe(stored);
  });
});
