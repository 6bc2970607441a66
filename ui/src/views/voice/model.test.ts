import { describe, expect, test } from "vitest";
import type { DictationEvent } from "../../api/dictation_types";
import { applyDictationEvent, applyLevel, dictationReadiness, IDLE, intentAllowed, matchIntent, normalizePhrase, paletteWords } from "./model";

const event = (take: number, phase: DictationEvent["phase"], extra: Partial<DictationEvent> = {}): DictationEvent => ({
  take,
  phase,
  trigger: "button",
  ...extra,
});

describe("the dictation indicator", () => {
  test("follows a take from listening through working to done", () => {
    let state = applyDictationEvent(IDLE, event(1, "listening"));
    expect(state.phase).toBe("listening");
    state = applyLevel(state, [1, 0.412]);
    expect(state.level).toBe(0.412);
    state = applyDictationEvent(state, event(1, "working"));
    expect(state).toMatchObject({ phase: "working", level: 0 });
    expect(applyDictationEvent(state, event(1, "done", { text: "hi" })).phase).toBe("idle");
  });

  test.each([
    ["another take", [2, 0.5]],
    ["not a pair", 0.5],
    ["null level", [1, null]],
  ])("ignores or zeroes a level report of %s", (_name, payload) => {
    const listening = applyLevel(applyDictationEvent(IDLE, event(1, "listening")), [1, 0.3]);
    const next = applyLevel(listening, payload);
    expect(next.level).toBe(Array.isArray(payload) && payload[0] === 1 ? 0 : 0.3);
  });

  test("a level while working changes nothing", () => {
    const working = applyDictationEvent(IDLE, event(1, "working"));
    expect(applyLevel(working, [1, 0.9])).toBe(working);
  });

  test("an older take's event does not move the indicator back", () => {
    const listening = applyDictationEvent(IDLE, event(3, "listening"));
    expect(applyDictationEvent(listening, event(2, "done", { text: "late" }))).toBe(listening);
  });

  test("a failure keeps its message, with defaults by reason", () => {
    expect(applyDictationEvent(IDLE, event(1, "failed", { reason: "service", message: "Groq refused" })).message).toBe(
      "Groq refused",
    );
    expect(applyDictationEvent(IDLE, event(1, "failed", { reason: "nothingHeard" })).message).toBe("Nothing was heard");
    expect(applyDictationEvent(IDLE, event(1, "failed")).message).toBe("Dictation failed");
  });
});

describe("spoken commands", () => {
  test.each([
    ["Send it.", "send"],
    ["Pošalji poruku!", "send"],
    ["Don't allow", "deny"],
    ["  ALWAYS   allow ", "allowAlways"],
    ["Pročitaj odgovor", "read"],
    ["What can I say?", "help"],
    ["send it to the agent please", null],
    ["", null],
  ])("%j reads as %s", (text, intent) => {
    expect(matchIntent(text)).toBe(intent);
  });

  test("normalises accents, đ and punctuation", () => {
    expect(normalizePhrase("Šta, Đak?")).toBe("sta dak");
  });

  test.each(["allowOnce", "allowAlways", "deny", "yes", "no"] as const)(
    "%s answers a dialog only from the window's own dictation",
    (intent) => {
      expect(intentAllowed(intent, "dictation")).toBe(true);
      expect(intentAllowed(intent, "outside")).toBe(false);
    },
  );

  test("other commands may come from outside tools", () => {
    expect(intentAllowed("read", "outside")).toBe(true);
    expect(intentAllowed("stop", "outside")).toBe(true);
  });

  test("command words open the palette", () => {
    expect(paletteWords("Command toggle terminal")).toBe("toggle terminal");
    expect(paletteWords("naredba nova")).toBe("nova");
    expect(paletteWords("commander")).toBeNull();
  });
});

describe("what dictation says before a take", () => {
  const info = { hasKey: true, vexmurHasKey: false, hotkey: "ctrl+shift+space", hotkeyAvailable: true };
  test.each([
    ["a key and working keys", info, true, "works", "Hold Ctrl+Shift+Space to talk."],
    ["Vexmur's key counts", { ...info, hasKey: false, vexmurHasKey: true }, true, "works", "Hold Ctrl+Shift+Space to talk."],
    [
      "no key at all",
      { ...info, hasKey: false },
      false,
      "works",
      "No Groq API key is set, so takes cannot be turned into text (Voice: Set Groq API Key). Hold Ctrl+Shift+Space to talk.",
    ],
    ["keys this desktop cannot read", { ...info, hotkeyAvailable: false }, true, "unavailable", "Push-to-talk (Ctrl+Shift+Space) cannot be read on this desktop: use this button."],
    ["push-to-talk switched off", { ...info, hotkey: "off", hotkeyAvailable: false }, true, "off", "Push-to-talk is off."],
  ])("%s", (_what, given, hasKey, hotkey, text) => {
    expect(dictationReadiness(given)).toEqual({ hasKey, hotkey, text });
  });
});
