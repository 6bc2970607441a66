// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { registerCommands, setKeybindingOverrides } from "../commands/registry";
import { useUi } from "../ui/store";
import { handleKey, KEY_RECORDER_ATTRIBUTE } from "./key_router";

let ran: string[] = [];
let remove: () => void = () => {};

beforeEach(() => {
  ran = [];
  const command = (id: string, keybinding: string, when?: () => boolean) => ({ id, title: id, keybinding, when, run: () => void ran.push(id) });
  remove = registerCommands([
    command("workbench.action.showCommands", "ctrl+shift+p"),
    command("workbench.action.quickOpen", "ctrl+p"),
    command("workbench.action.toggleSidebarVisibility", "ctrl+b"),
    command("workbench.action.zoomIn", "ctrl+="),
    command("zolt.pane.close", "ctrl+shift+w"),
    command("test.unavailable", "f9", () => false),
    command("test.fallback", "f9"),
  ]);
  document.body.innerHTML = `<div class="xterm"><textarea id="term"></textarea></div><div class="zv-terminal" id="pane-host"></div><input id="field"><div ${KEY_RECORDER_ATTRIBUTE}><input id="recorder"></div>`;
});

afterEach(() => {
  remove();
  useUi.setState({ palette: null, dialog: null, settingsOpen: false });
});

// Hands the event to the handler as the window would, with the focused element as its target.
function pressRouted(targetId: string, code: string, key: string, mods: Partial<KeyboardEventInit> = {}): KeyboardEvent {
  const target = document.getElementById(targetId)!;
  const event = new KeyboardEvent("keydown", { code, key, bubbles: true, cancelable: true, ...mods });
  Object.defineProperty(event, "target", { value: target });
  handleKey(event);
  return event;
}

describe("the key handler", () => {
  it("runs the bound command and keeps the key from the page", () => {
    const event = pressRouted("field", "KeyB", "b", { ctrlKey: true });
    expect(ran).toEqual(["workbench.action.toggleSidebarVisibility"]);
    expect(event.defaultPrevented).toBe(true);
  });

  it("falls through to the next command when the first cannot run", () => {
    pressRouted("field", "F9", "F9");
    expect(ran).toEqual(["test.fallback"]);
  });

  it("leaves unbound keys to the page", () => {
    const event = pressRouted("field", "KeyK", "k", { ctrlKey: true });
    expect(ran).toEqual([]);
    expect(event.defaultPrevented).toBe(false);
  });

  // A pane's screen sits in a shadow tree, whose keys reach the window with the pane's element as target.
  it.each(["term", "pane-host"])("in a terminal (target %s) runs only the window's own chords", (target) => {
    const ctrlB = pressRouted(target, "KeyB", "b", { ctrlKey: true });
    const ctrlC = pressRouted(target, "KeyC", "c", { ctrlKey: true });
    pressRouted(target, "KeyP", "P", { ctrlKey: true, shiftKey: true });
    expect(ran).toEqual(["workbench.action.showCommands"]);
    expect(ctrlB.defaultPrevented).toBe(false);
    expect(ctrlC.defaultPrevented).toBe(false);
  });

  it("with the palette open switches its mode, zooms, and swallows other chords", () => {
    useUi.setState({ palette: { mode: "commands", initial: ">" } });
    const ctrlB = pressRouted("field", "KeyB", "b", { ctrlKey: true });
    pressRouted("field", "KeyP", "p", { ctrlKey: true });
    pressRouted("field", "Equal", "=", { ctrlKey: true });
    expect(ran).toEqual(["workbench.action.quickOpen", "workbench.action.zoomIn"]);
    expect(ctrlB.defaultPrevented).toBe(true);
  });

  it("while a dialog is open only zooms", () => {
    useUi.setState({ dialog: { kind: "choose", id: 1, title: "", message: "", buttons: [], answer: () => {} } });
    pressRouted("field", "KeyP", "p", { ctrlKey: true });
    pressRouted("field", "Equal", "=", { ctrlKey: true });
    expect(ran).toEqual(["workbench.action.zoomIn"]);
  });

  it("closes the settings page with Escape or a close-pane chord", () => {
    useUi.setState({ settingsOpen: true });
    pressRouted("field", "Escape", "Escape");
    expect(useUi.getState().settingsOpen).toBe(false);
    useUi.setState({ settingsOpen: true });
    pressRouted("field", "KeyW", "W", { ctrlKey: true, shiftKey: true });
    expect(useUi.getState().settingsOpen).toBe(false);
    expect(ran).toEqual([]);
  });

  it("leaves the key-recording field alone", () => {
    const event = pressRouted("recorder", "KeyB", "b", { ctrlKey: true });
    expect(ran).toEqual([]);
    expect(event.defaultPrevented).toBe(false);
  });

  it("uses the user's chord in place of the default", () => {
    setKeybindingOverrides({ "workbench.action.toggleSidebarVisibility": "ctrl+alt+b" });
    try {
      pressRouted("field", "KeyB", "b", { ctrlKey: true });
      pressRouted("field", "KeyB", "b", { ctrlKey: true, altKey: true });
      expect(ran).toEqual(["workbench.action.toggleSidebarVisibility"]);
    } finally {
      setKeybindingOverrides({});
    }
  });
});
