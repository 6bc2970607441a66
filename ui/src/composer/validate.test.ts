import { describe, expect, it } from "vitest";
import { checkBrindoConfig, checkMessage, isComposerTarget } from "./validate";
import type { BrindoConfig } from "./types";

describe("checkMessage", () => {
  const cases: [string, string, { text: string } | { error: string }][] = [
    ["leading spaces and a trailing CR LF go", "  fix it\r\n", { text: "fix it" }],
    ["a lone CR becomes a line feed", "a\rb", { text: "a\nb" }],
    ["CR LF inside becomes one line feed", "a\r\nb", { text: "a\nb" }],
    ["only spaces is empty", "   \n\t ", { error: "the message is empty" }],
    ["a tab inside passes", "a\tb", { text: "a\tb" }],
    ["a bell fails", "a\u0007b", { error: "the message contains control characters" }],
    ["a C1 control fails", "a\u0085b", { error: "the message contains control characters" }],
    ["an escape sequence fails", "\u001b[31mred", { error: "the message contains control characters" }],
    ["12000 characters pass", "x".repeat(12000), { text: "x".repeat(12000) }],
    ["12001 characters fail", "x".repeat(12001), { error: "the message is longer than 12000 characters" }],
    // Counted as characters: 12000 two-byte letters and 12000 astral ones (two UTF-16 units) pass.
    ["12000 accented letters pass", "é".repeat(12000), { text: "é".repeat(12000) }],
    ["12000 astral characters pass", "😀".repeat(12000), { text: "😀".repeat(12000) }],
    ["a byte-order mark is not trimmed as white space", "\ufeffhi", { text: "\ufeffhi" }],
    ["a no-break space is trimmed", "\u00a0hi\u2003", { text: "hi" }],
  ];
  it.each(cases)("%s", (_name, raw, expected) => {
    expect(checkMessage(raw)).toEqual(expected);
  });
});

describe("checkBrindoConfig", () => {
  const ok: BrindoConfig = { command: "npm test", maxRounds: 2, timeoutSecs: 600, focus: "general" };
  const commandError = "the verification command must be one line of at most 500 characters";
  const cases: [string, Partial<BrindoConfig>, string | null][] = [
    ["a plain set-up passes", {}, null],
    ["500 characters pass", { command: "é".repeat(500) }, null],
    ["501 characters fail", { command: "x".repeat(501) }, commandError],
    ["surrounding white space and a final line break do not count", { command: `  ${"x".repeat(500)}\n` }, null],
    ["a line break inside fails", { command: "make\nmake test" }, commandError],
    ["a tab inside fails", { command: "make\ttest" }, commandError],
    ["an empty command fails", { command: "  " }, commandError],
    ["5 rounds pass", { maxRounds: 5 }, null],
    ["0 rounds pass", { maxRounds: 0 }, null],
    ["6 rounds fail", { maxRounds: 6 }, "at most 5 correction rounds"],
    ["10 s passes", { timeoutSecs: 10 }, null],
    ["3600 s passes", { timeoutSecs: 3600 }, null],
    ["9 s fails", { timeoutSecs: 9 }, "the timeout must be between 10 s and 1 h"],
    ["3601 s fails", { timeoutSecs: 3601 }, "the timeout must be between 10 s and 1 h"],
    ["a fraction fails", { timeoutSecs: 10.5 }, "the timeout must be between 10 s and 1 h"],
    ["the command is checked before the rounds", { command: "", maxRounds: 9 }, commandError],
  ];
  it.each(cases)("%s", (_name, change, expected) => {
    expect(checkBrindoConfig({ ...ok, ...change })).toBe(expected);
  });
});

describe("isComposerTarget", () => {
  const cases: [string, string, boolean][] = [
    ["a pane id", "session-m5x2k-1a", true],
    ["100 characters", "a".repeat(100), true],
    ["101 characters", "a".repeat(101), false],
    ["empty", "", false],
    ["a space", "session 1", false],
    ["an accented letter", "sessión", false],
    ["a dot", "pane.1", false],
  ];
  it.each(cases)("%s", (_name, target, expected) => {
    expect(isComposerTarget(target)).toBe(expected);
  });
});
