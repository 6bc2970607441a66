// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { holdKeyboardFor, keyboardHeld, keyInput, takeHeldKeys } from "./keyboard_hold";

const key = (k: string, mods: Partial<{ ctrlKey: boolean; altKey: boolean; metaKey: boolean }> = {}) => ({ key: k, ctrlKey: false, altKey: false, metaKey: false, ...mods });

describe("keyInput", () => {
  it.each([
    [key("e"), "e"],
    [key("E"), "E"],
    [key(" "), " "],
    [key("Enter"), "\r"],
    [key("Backspace"), "\x7f"],
    [key("c", { ctrlKey: true }), "\x03"],
    [key("b", { altKey: true }), "\x1bb"],
    [key("ArrowUp"), "\x1b[A"],
    [key("Shift"), null],
    [key("F5"), null],
    [key("v", { metaKey: true }), null],
  ])("%j gives %j", (event, expected) => {
    expect(keyInput(event)).toBe(expected);
  });
});

describe("holding the keyboard", () => {
  afterEach(() => {
    takeHeldKeys("p1");
    takeHeldKeys("p2");
    document.body.innerHTML = "";
  });

  const typeKeys = (keys: string[]) => {
    for (const k of keys) document.activeElement!.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true }));
  };

  it("leaves the keyboard to the palette, a dialog or a menu that has it", () => {
    for (const overlay of ["palette-backdrop", "modal-backdrop"]) {
      const box = document.createElement("div");
      box.className = overlay;
      const field = document.createElement("input");
      box.append(field);
      document.body.append(box);
      field.focus();
      holdKeyboardFor("p1");
      expect(document.activeElement).toBe(field);
      expect(keyboardHeld()).toBe(false);
      box.remove();
    }
  });

  it("keeps the keys typed away from the editor that had the keyboard, for its pane only", () => {
    const editor = document.createElement("textarea");
    document.body.append(editor);
    editor.focus();
    holdKeyboardFor("p1");
    expect(keyboardHeld()).toBe(true);
    typeKeys(["e", "c", "h", "o", " ", "x", "Enter"]);
    expect(editor.value).toBe("");
    expect(takeHeldKeys("p2")).toBe("");
    expect(takeHeldKeys("p1")).toBe("echo x\r");
    expect(takeHeldKeys("p1")).toBe("");
    expect(document.querySelector("[data-keyboard-hold]")).toBeNull();
  });

  it("a key the window handled already is not kept", () => {
    holdKeyboardFor("p1");
    const e = new KeyboardEvent("keydown", { key: "p", bubbles: true, cancelable: true });
    e.preventDefault();
    document.activeElement!.dispatchEvent(e);
    typeKeys(["a"]);
    expect(takeHeldKeys("p1")).toBe("a");
  });

  it("a new hold replaces the old one, whose keys go nowhere", () => {
    holdKeyboardFor("p1");
    typeKeys(["a"]);
    holdKeyboardFor("p2");
    typeKeys(["b"]);
    expect(takeHeldKeys("p1")).toBe("");
    expect(takeHeldKeys("p2")).toBe("b");
  });

  it("ends after its time", async () => {
    holdKeyboardFor("p1", 10);
    typeKeys(["a"]);
    await new Promise((r) => setTimeout(r, 30));
    expect(takeHeldKeys("p1")).toBe("");
    expect(keyboardHeld()).toBe(false);
  });
});
