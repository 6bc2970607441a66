import { describe, expect, it } from "vitest";
import { groupEntries, shortObjective, memoryTextProblem, previewSummary, redactionNotice, type MemoryEntry, type MemoryScope } from "./model";

const entry = (id: number, scope: MemoryScope, scopeId: string): MemoryEntry => ({
  id,
  scope,
  scopeId,
  kind: "note",
  source: "user",
  text: `note ${id}`,
  disabled: false,
  createdMs: 0,
  updatedMs: 0,
});

describe("groupEntries", () => {
  it("keeps the listing's order, one group per scope id, named after the teammate where known", () => {
    const listing = {
      folder: "/w",
      entries: [entry(3, "workspace", "/w"), entry(5, "workspace", "/W"), entry(1, "agent", "7"), entry(2, "agent", "9"), entry(4, "agent", "7"), entry(6, "mission", "m1")],
    };
    const groups = groupEntries(listing, new Map([["7", "Ann"]]));
    expect(groups.map((g) => [g.key, g.title, g.entries.map((e) => e.id)])).toEqual([
      ["workspace", "This folder", [3, 5]],
      ["agent:7", "Teammate: Ann", [1, 4]],
      ["agent:9", "Teammate 9", [2]],
      ["mission:m1", "Mission m1", [6]],
    ]);
  });

  it("names a mission after its objective, and one that is gone after its id", () => {
    const listing = { folder: "/w", entries: [entry(1, "mission", "m1"), entry(2, "mission", "m2")] };
    const groups = groupEntries(listing, new Map(), new Map([["m1", "Add a parser\nwith tests and docs"]]));
    expect(groups.map((g) => g.title)).toEqual(["Mission: Add a parser", "Mission m2"]);
  });

  it.each([
    ["a short objective stays whole", "  Fix the login  ", "Fix the login"],
    ["a long one is cut at a word", `${"word ".repeat(30)}end`, `${"word ".repeat(16).trimEnd()}…`],
    ["one long word is cut where it must", "x".repeat(100), `${"x".repeat(80)}…`],
  ])("shortObjective: %s", (_what, objective, shown) => {
    expect(shortObjective(objective)).toBe(shown);
  });

  it("gives no groups for an empty listing", () => {
    expect(groupEntries({ folder: null, entries: [] }, new Map())).toEqual([]);
  });
});

describe("memoryTextProblem", () => {
  it.each([
    ["Use tabs", null],
    [" \t\r\n ", "a memory entry needs some text"],
    ["\u000bUse tabs\f", null],
    ["a\u000bb", "a memory entry cannot contain control characters"],
    ["a\tb\nc", null],
    ["😀".repeat(2000), null],
    ["😀".repeat(2001), "a memory entry is at most 2000 characters"],
    // A CR LF line break counts as one character.
    ["a".repeat(1998) + "\r\nb", null],
  ])("%j", (text, expected) => expect(memoryTextProblem(text)).toBe(expected));
});

describe("redactionNotice", () => {
  it.each([
    [{}, null],
    [{ "GitHub token": 2, "Bearer token": 1 }, "Hidden before saving: 2 GitHub tokens, 1 Bearer token"],
    [{ "Anthropic key": 0 }, null],
  ])("%j", (counts, expected) => expect(redactionNotice(counts)).toBe(expected));
});

describe("previewSummary", () => {
  it.each([
    [{ text: null, ids: [], leftOut: 0 }, "New agents get no memory: no enabled notes apply"],
    [{ text: null, ids: [], leftOut: 3 }, "None of the 3 enabled notes fit into 6000 characters"],
    [{ text: "x".repeat(300), ids: [4], leftOut: 0 }, "1 note, 300 of 6000 characters"],
    [{ text: "😀".repeat(10), ids: [4, 5], leftOut: 1 }, "2 notes, 10 of 6000 characters, 1 left out"],
  ])("%j", (prompt, expected) => expect(previewSummary(prompt)).toBe(expected));
});
