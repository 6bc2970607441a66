import { describe, expect, it } from "vitest";
import { decideOpen, previewKeptByEdit, type EditorTab } from "./preview";

const clean = () => false;

describe("where a file opens", () => {
  const a: EditorTab = { id: "a", path: "/w/a.ts", preview: false, group: "g1" };
  const p: EditorTab = { id: "p", path: "/w/p.ts", preview: true, group: "g1" };

  it("a look at a new file takes over the preview tab", () => {
    expect(decideOpen([a, p], "/w/new.ts", true, clean, "g1")).toEqual({ action: "replace", id: "p" });
  });

  it("a preview with unsaved changes is not taken over", () => {
    expect(decideOpen([a, p], "/w/new.ts", true, (path) => path === "/w/p.ts", "g1")).toEqual({ action: "open" });
  });

  it("without a preview tab, a look opens a new tab", () => {
    expect(decideOpen([a], "/w/new.ts", true, clean, "g1")).toEqual({ action: "open" });
  });

  it("a file opened for good never replaces the preview", () => {
    expect(decideOpen([a, p], "/w/new.ts", false, clean, "g1")).toEqual({ action: "open" });
  });

  it.each([
    ["a look at the preview's own file leaves it a preview", "/w/p.ts", true, { action: "activate", id: "p", pin: false }],
    ["opening the preview's file for good keeps the tab", "/w/p.ts", false, { action: "activate", id: "p", pin: true }],
    ["a look at a permanent tab's file only brings it forward", "/w/a.ts", true, { action: "activate", id: "a", pin: false }],
  ])("%s", (_name, path, preview, decision) => {
    expect(decideOpen([a, p], path as string, preview as boolean, clean, "g1")).toEqual(decision);
  });

  it("prefers the preview tab and the open tab in the active group", () => {
    const p2: EditorTab = { id: "p2", path: "/w/q.ts", preview: true, group: "g2" };
    const a2: EditorTab = { id: "a2", path: "/w/a.ts", preview: false, group: "g2" };
    expect(decideOpen([p, p2], "/w/new.ts", true, clean, "g2")).toEqual({ action: "replace", id: "p2" });
    expect(decideOpen([p, p2], "/w/new.ts", true, clean, "g3")).toEqual({ action: "replace", id: "p" });
    expect(decideOpen([a, a2], "/w/a.ts", false, clean, "g2")).toEqual({ action: "activate", id: "a2", pin: false });
  });

  it("an edit keeps a preview, nothing else does", () => {
    expect(previewKeptByEdit(true, true)).toBe(true);
    expect(previewKeptByEdit(true, false)).toBe(false);
    expect(previewKeptByEdit(false, true)).toBe(false);
    expect(previewKeptByEdit(undefined, true)).toBe(false);
  });
});
