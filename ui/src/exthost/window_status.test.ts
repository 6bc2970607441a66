import { describe, expect, it } from "vitest";
import { iconParts, languageItemsFor, orderedStatusItems, type LanguageStatusRecord, type StatusItemRecord } from "./window_status";
import { terminalChanges, type TerminalRecord } from "./terminal_follow";

describe("status texts with icons", () => {
  it.each([
    ["plain", [{ text: "plain" }]],
    ["$(zap) Go", [{ icon: "zap", spin: false }, { text: " Go" }]],
    ["a $(sync~spin)b", [{ text: "a " }, { icon: "sync", spin: true }, { text: "b" }]],
    ["\\$(zap) literal", [{ text: "$(zap) literal" }]],
    ["$(not valid!) x", [{ text: "$(not valid!) x" }]],
    ["$(a)$(b)", [{ icon: "a", spin: false }, { icon: "b", spin: false }]],
  ])("%s", (text, parts) => {
    expect(iconParts(text)).toEqual(parts);
  });
});

const item = (id: string, alignment: 1 | 2, priority: number) => ({ id, alignment, priority }) as StatusItemRecord;

describe("the order of status bar items", () => {
  it("puts left items before right ones, higher priority first within a side", () => {
    const order = orderedStatusItems({ a: item("a", 2, 1), b: item("b", 1, 1), c: item("c", 2, 9), d: item("d", 1, 50) });
    expect(order.map(([, i]) => i.id)).toEqual(["d", "b", "c", "a"]);
  });

  it("shows language items for the focused editor's language, all of them without one", () => {
    const items = {
      a: { id: "a", languages: ["go"] } as LanguageStatusRecord,
      b: { id: "b", languages: [] as string[] } as LanguageStatusRecord,
      c: { id: "c", languages: ["rust"] } as LanguageStatusRecord,
    };
    expect(languageItemsFor(items, "go").map(([, i]) => i.id)).toEqual(["a", "b"]);
    expect(languageItemsFor(items, null).map(([, i]) => i.id)).toEqual(["a", "b", "c"]);
  });
});

describe("the user's terminals told to the host", () => {
  it("reports shell terminals once as they open, and as they end or leave the list", () => {
    const known = new Map<string, TerminalRecord>();
    const first = terminalChanges(known, [
      { id: 1, title: "bash", running: true, pid: 100 } as never,
      { id: 2, title: "claude", running: true, agentId: "claude" },
      { id: 3, title: "chat", running: true, transport: "chat" },
    ]);
    expect(first).toEqual({ opened: [{ id: "session:1", name: "bash", pid: 100 }], closed: [] });
    expect(terminalChanges(known, [{ id: 1, title: "bash", running: true }])).toEqual({ opened: [], closed: [] });
    const ended = terminalChanges(known, [
      { id: 1, title: "bash", running: false, exitCode: 2 } as never,
      { id: 4, title: "", running: true },
    ]);
    expect(ended).toEqual({ opened: [{ id: "session:4", name: "Terminal", pid: null }], closed: [{ id: "session:1", code: 2 }] });
    expect(terminalChanges(known, [])).toEqual({ opened: [], closed: [{ id: "session:4", code: null }] });
  });
});
