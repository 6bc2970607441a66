import { afterEach, describe, expect, it } from "vitest";
import { useUi } from "../ui/store";
import { chordOf, commandsForChord, registerCommands, runCommand, setKeybindingOverrides, type Command } from "./registry";

const removers: (() => void)[] = [];
function add(...list: Command[]): void {
  removers.push(registerCommands(list));
}

afterEach(() => {
  removers.splice(0).forEach((r) => r());
  setKeybindingOverrides({});
  useUi.setState({ toasts: [], notifications: [] });
});

describe("user chords", () => {
  it("replace, remove or (when invalid) drop a default chord", () => {
    add(
      { id: "t.a", title: "A", keybinding: "ctrl+b", run: () => {} },
      { id: "t.b", title: "B", keybinding: "ctrl+k", run: () => {} },
      { id: "t.c", title: "C", keybinding: "f7", run: () => {} },
      { id: "t.d", title: "D", keybinding: "f8", run: () => {} },
    );
    setKeybindingOverrides({ "t.a": "Shift+Control+Y", "t.b": "", "t.c": "ctrl+shift" });
    expect(commandsForChord("ctrl+shift+y").map((c) => c.id)).toEqual(["t.a"]);
    expect(commandsForChord("ctrl+b")).toEqual([]);
    expect(commandsForChord("ctrl+k")).toEqual([]);
    expect(commandsForChord("f7")).toEqual([]);
    expect(chordOf({ id: "t.d", title: "D", run: () => {} })).toBeNull();
    expect(commandsForChord("f8").map((c) => c.id)).toEqual(["t.d"]);
  });

  it("can bind a command that has no default chord", () => {
    add({ id: "t.e", title: "E", run: () => {} });
    setKeybindingOverrides({ "t.e": "alt+f9" });
    expect(commandsForChord("alt+f9").map((c) => c.id)).toEqual(["t.e"]);
  });
});

describe("commands sharing a chord", () => {
  it("are asked highest priority first", () => {
    add(
      { id: "t.low", title: "Low", keybinding: "f9", run: () => {} },
      { id: "t.high", title: "High", keybinding: "f9", priority: 10, run: () => {} },
      { id: "t.mid", title: "Mid", keybinding: "f9", priority: 5, run: () => {} },
    );
    expect(commandsForChord("f9").map((c) => c.id)).toEqual(["t.high", "t.mid", "t.low"]);
  });
});

describe("runCommand", () => {
  it("does not run a command whose predicate fails", () => {
    let ran = false;
    add({ id: "t.off", title: "Off", when: () => false, run: () => (ran = true) });
    expect(runCommand("t.off")).toBe(false);
    expect(ran).toBe(false);
    expect(runCommand("t.missing")).toBe(false);
  });

  it("shows a failure as an error toast", async () => {
    add(
      { id: "t.throws", title: "Throws", run: () => { throw new Error("boom"); } },
      { id: "t.rejects", title: "Rejects", run: () => Promise.reject({ kind: "Io", message: "disk full" }) },
    );
    expect(runCommand("t.throws")).toBe(true);
    expect(runCommand("t.rejects")).toBe(true);
    await new Promise((r) => setTimeout(r, 0));
    const errors = useUi.getState().toasts.filter((t) => t.kind === "error").map((t) => t.message);
    expect(errors).toEqual(["boom", "disk full"]);
  });
});
