// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { registerCommands, setCommandHold } from "../commands/registry";
import { installKeyRouter } from "./key_router";
import { holdCommand, holdingStart, holdUntil, resetGateForTest } from "./start_gate";

let ran: string[] = [];
let remove: () => void = () => {};
let uninstall: () => void = () => {};
let release: () => void = () => {};

beforeEach(() => {
  ran = [];
  document.body.innerHTML = `<input id="field"><div id="tree" tabindex="0"></div><input id="later" style="display:none">`;
  remove = registerCommands([
    // Stands for the palette: it shows its field and gives it the keyboard when next drawn.
    {
      id: "test.palette",
      title: "palette",
      keybinding: "ctrl+shift+p",
      run: () => {
        ran.push("test.palette");
        setTimeout(() => {
          const later = document.getElementById("later") as HTMLInputElement;
          later.style.display = "";
          later.focus();
        }, 0);
      },
    },
  ]);
  setCommandHold(holdCommand);
  uninstall = installKeyRouter();
  holdUntil(new Promise<void>((resolve) => (release = resolve)));
});

afterEach(() => {
  uninstall();
  remove();
  setCommandHold(null);
  resetGateForTest();
});

// A real key press as the window delivers it: to the focused element, seen first by the key router.
function press(targetId: string, code: string, key: string, mods: Partial<KeyboardEventInit> = {}): KeyboardEvent {
  const target = document.getElementById(targetId)!;
  target.focus();
  const event = new KeyboardEvent("keydown", { code, key, bubbles: true, cancelable: true, ...mods });
  target.dispatchEvent(event);
  return event;
}

// The gate's replay waits a frame (or 100 ms) after each thing that acted.
const settled = async () => {
  for (let i = 0; i < 50 && holdingStart(); i++) await new Promise((r) => setTimeout(r, 20));
};

describe("the start's gate", () => {
  it("holds a known command until the rest is in, then types the keys pressed after it into what it opened", async () => {
    expect(press("tree", "KeyP", "P", { ctrlKey: true, shiftKey: true }).defaultPrevented).toBe(true);
    for (const [code, key] of [["KeyA", "a"], ["KeyB", "b"], ["Space", " "]]) expect(press("tree", code, key).defaultPrevented).toBe(true);
    expect(ran).toEqual([]);
    release();
    await settled();
    expect(ran).toEqual(["test.palette"]);
    expect((document.getElementById("later") as HTMLInputElement).value).toBe("ab ");
  });

  it("holds a chord no command has yet, and runs the command that registered meanwhile", async () => {
    expect(press("tree", "KeyU", "U", { ctrlKey: true, shiftKey: true }).defaultPrevented).toBe(true);
    const late = registerCommands([{ id: "test.late", title: "late", keybinding: "ctrl+shift+u", run: () => void ran.push("test.late") }]);
    release();
    await settled();
    expect(ran).toEqual(["test.late"]);
    late();
  });

  it("leaves typing and a field's own editing chords alone while nothing is held", async () => {
    expect(press("field", "KeyA", "a").defaultPrevented).toBe(false);
    expect(press("field", "KeyC", "c", { ctrlKey: true }).defaultPrevented).toBe(false);
    expect(press("field", "ArrowLeft", "ArrowLeft", { ctrlKey: true, shiftKey: true }).defaultPrevented).toBe(false);
    // Outside a field a Ctrl chord may be a command still loading.
    expect(press("tree", "KeyC", "c", { ctrlKey: true }).defaultPrevented).toBe(true);
    release();
    await settled();
    expect(ran).toEqual([]);
  });

  it("runs commands asked by name in their order, and keys behind them after them", async () => {
    expect(holdCommand("test.palette")).toBe(true);
    const later = registerCommands([{ id: "test.second", title: "second", run: () => void ran.push("test.second") }]);
    expect(holdCommand("test.second")).toBe(true);
    press("tree", "KeyZ", "z");
    release();
    await settled();
    expect(ran).toEqual(["test.palette", "test.second"]);
    expect((document.getElementById("later") as HTMLInputElement).value).toBe("z");
    // Once the rest is in, commands run at once.
    expect(holdCommand("test.second")).toBe(false);
    later();
  });
});
