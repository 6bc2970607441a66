import { describe, expect, it } from "vitest";
import { chordFromEvent, displayChord, normalizeChord, setLayoutCharacters, type KeyLike } from "./chords";

describe("normalizeChord", () => {
  it.each([
    ["Ctrl+Shift+P", "ctrl+shift+p"],
    ["shift+ctrl+p", "ctrl+shift+p"],
    ["control+b", "ctrl+b"],
    ["cmd+option+k", "alt+meta+k"],
    ["meta+alt+shift+ctrl+x", "ctrl+shift+alt+meta+x"],
    [" F5 ", "f5"],
    ["ctrl+`", "ctrl+`"],
    ["ctrl+=", "ctrl+="],
    ["ctrl+numpad_add", "ctrl+numpad_add"],
    ["shift+alt+-", "shift+alt+-"],
    ["ctrl+shift+enter", "ctrl+shift+enter"],
    ["ctrl+esc", "ctrl+escape"],
  ])("%s is %s", (text, normal) => {
    expect(normalizeChord(text)).toBe(normal);
  });

  it.each([
    ["", "empty"],
    ["ctrl", "a modifier as the key"],
    ["ctrl+shift", "a modifier as the key"],
    ["a+b", "a key before the key"],
    ["ctrl+ctrl+b", "a modifier twice"],
    ["ctrl+", "no key"],
    ["ctrl+hyper+b", "an unknown modifier"],
    ["ctrl+banana", "a key no keyboard has"],
    ["ctrl++", "a plus sign instead of a key"],
  ])("%s is refused (%s)", (text) => {
    expect(normalizeChord(text)).toBeNull();
  });
});

function key(code: string, key: string, mods: Partial<KeyLike> = {}): KeyLike {
  return { code, key, ctrlKey: false, shiftKey: false, altKey: false, metaKey: false, ...mods };
}

describe("chordFromEvent", () => {
  it.each([
    [key("KeyP", "P", { ctrlKey: true, shiftKey: true }), "ctrl+shift+p"],
    // The physical key counts, not the character: the same key on another layout.
    [key("KeyY", "z", { ctrlKey: true }), "ctrl+y"],
    [key("Digit0", "0", { ctrlKey: true }), "ctrl+0"],
    [key("Backquote", "`", { ctrlKey: true }), "ctrl+`"],
    [key("Backquote", "~", { ctrlKey: true, shiftKey: true }), "ctrl+shift+`"],
    [key("Equal", "+", { ctrlKey: true, shiftKey: true }), "ctrl+shift+="],
    [key("NumpadAdd", "+", { ctrlKey: true }), "ctrl+numpad_add"],
    [key("NumpadEnter", "Enter", {}), "enter"],
    [key("F6", "F6", { shiftKey: true }), "shift+f6"],
    [key("ArrowUp", "ArrowUp", { altKey: true }), "alt+up"],
    [key("KeyT", "t", { ctrlKey: true, altKey: true }), "ctrl+alt+t"],
  ])("%o gives %s", (event, chord) => {
    expect(chordFromEvent(event)).toBe(chord);
  });

  it.each([
    ["a modifier alone", key("ControlLeft", "Control", { ctrlKey: true })],
    ["a key without a chord", key("CapsLock", "CapsLock")],
    ["AltGr typing another character", key("KeyQ", "@", { ctrlKey: true, altKey: true })],
    ["AltGr reported as such", key("KeyE", "e", { ctrlKey: true, altKey: true, getModifierState: (m) => m === "AltGraph" })],
  ])("%s gives none", (_what, event) => {
    expect(chordFromEvent(event)).toBeNull();
  });
});

describe("displayChord", () => {
  it.each([
    ["ctrl+shift+p", "Ctrl+Shift+P"],
    ["f1", "F1"],
    ["ctrl+`", "Ctrl+`"],
    ["ctrl+numpad_add", "Ctrl+Numpad Plus"],
    ["ctrl+numpad_subtract", "Ctrl+Numpad Minus"],
    ["ctrl+numpad0", "Ctrl+Numpad 0"],
    ["shift+alt+down", "Shift+Alt+Down"],
    ["ctrl+shift+enter", "Ctrl+Shift+Enter"],
    ["", ""],
    ["not a chord+", ""],
  ])("%s shows as %s", (chord, shown) => {
    expect(displayChord(chord)).toBe(shown);
  });

  it("uses the layout's character, with a plus sign shown as Plus", () => {
    setLayoutCharacters(new Map([["=", "+"], ["y", "z"]]));
    try {
      expect(displayChord("ctrl+=")).toBe("Ctrl+Plus");
      expect(displayChord("ctrl+y")).toBe("Ctrl+Z");
    } finally {
      setLayoutCharacters(new Map());
    }
  });
});
