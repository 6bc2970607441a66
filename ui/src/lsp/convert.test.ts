import { describe, expect, it } from "vitest";
import {
  completionItems,
  didOpenLanguageId,
  fileUri,
  hoverTexts,
  locationsOf,
  syncKind,
  toCompletion,
  toMarker,
  uriToPath,
  wantsDidSave,
  workspaceEditsByPath,
} from "./convert";

const range = (l1: number, c1: number, l2: number, c2: number) => ({ start: { line: l1, character: c1 }, end: { line: l2, character: c2 } });

describe("protocol conversions", () => {
  it.each([
    ["/home/u/a b.c", "file:///home/u/a%20b.c"],
    ["/p/it's(1)*!.c", "file:///p/it%27s%281%29%2A%21.c"],
    ["C:\\Work\\x.ts", "file:///c%3A/Work/x.ts"],
    ["/p/é.c", "file:///p/%C3%A9.c"],
  ])("file URI of %s", (path, uri) => {
    expect(fileUri(path)).toBe(uri);
  });

  it("reads file URIs back and refuses other schemes", () => {
    expect(uriToPath("file:///home/u/a%20b.c")).toBe("/home/u/a b.c");
    expect(uriToPath("file://host/p")).toBe("/p");
    expect(uriToPath("untitled:1")).toBeNull();
    expect(uriToPath("file:///bad%zz")).toBeNull();
  });

  it("turns a diagnostic into a marker one-based, with the server name as the source", () => {
    expect(toMarker({ range: range(0, 4, 1, 0), message: "m", code: 42, tags: [1, 7] }, "Clangd")).toEqual({
      startLineNumber: 1,
      startColumn: 5,
      endLineNumber: 2,
      endColumn: 1,
      severity: "Error",
      message: "m",
      source: "Clangd",
      code: "42",
      tags: [1],
    });
    expect(toMarker({ range: range(0, 0, 0, 0), message: "w", severity: 2, source: "clang" }, "x")).toMatchObject({
      severity: "Warning",
      source: "clang",
      code: undefined,
    });
    expect(toMarker({ range: range(0, 0, 0, 0), message: "h", severity: 4 }, "x").severity).toBe("Hint");
  });

  it("converts completion items: text edits, insert/replace, snippets, kinds, deprecation", () => {
    const plain = toCompletion({ label: "foo", kind: 3 });
    expect(plain).toMatchObject({ label: "foo", kind: "Function", insertText: "foo", snippet: false, deprecated: false });
    expect(plain.range).toBeUndefined();
    const edited = toCompletion({ label: "bar", insertTextFormat: 2, textEdit: { range: range(2, 1, 2, 3), newText: "bar($1)" }, tags: [1] });
    expect(edited).toMatchObject({ insertText: "bar($1)", snippet: true, deprecated: true });
    expect(edited.range).toEqual({ startLineNumber: 3, startColumn: 2, endLineNumber: 3, endColumn: 4 });
    const both = toCompletion({ label: "b", textEdit: { newText: "b", insert: range(0, 0, 0, 1), replace: range(0, 0, 0, 2) } });
    expect(both.range).toEqual({
      insert: { startLineNumber: 1, startColumn: 1, endLineNumber: 1, endColumn: 2 },
      replace: { startLineNumber: 1, startColumn: 1, endLineNumber: 1, endColumn: 3 },
    });
    expect(toCompletion({ label: "d", documentation: { kind: "markdown", value: "**x**" } }).documentation).toEqual({ value: "**x**" });
    expect(toCompletion({ label: "k", kind: 99 }).kind).toBe("Text");
    expect(completionItems({ isIncomplete: true, items: [{ label: "a" }] })).toEqual({ items: [{ label: "a" }], incomplete: true });
    expect(completionItems(null)).toEqual({ items: [], incomplete: false });
  });

  it("reads hover contents of every shape", () => {
    expect(hoverTexts({ kind: "markdown", value: "**b**" })).toEqual(["**b**"]);
    expect(hoverTexts([{ language: "c", value: "int x" }, "plain", ""])).toEqual(["```c\nint x\n```", "plain"]);
    expect(hoverTexts({ kind: "plaintext", value: "a*b" })).toEqual(["a\\*b"]);
  });

  it("keeps locations inside the root only, from links too", () => {
    const inside = { uri: "file:///ws/a.c", range: range(1, 0, 1, 2) };
    const outside = { uri: "file:///usr/include/stdio.h", range: range(0, 0, 0, 1) };
    const link = { targetUri: "file:///ws/b.c", targetRange: range(5, 0, 9, 0), targetSelectionRange: range(5, 4, 5, 8) };
    expect(locationsOf([inside, outside, link], "/ws")).toEqual([inside, { uri: "file:///ws/b.c", range: range(5, 4, 5, 8) }]);
    expect(locationsOf(inside, "/ws")).toEqual([inside]);
    expect(locationsOf(null, "/ws")).toEqual([]);
    expect(locationsOf({ uri: "file:///wsx/a.c", range: range(0, 0, 0, 0) }, "/ws")).toEqual([]);
  });

  it("refuses a workspace edit with any file outside the root", () => {
    const edit = (uri: string) => ({ changes: { "file:///ws/a.c": [{ range: range(0, 0, 0, 1), newText: "x" }], [uri]: [] } });
    expect(workspaceEditsByPath(edit("file:///etc/passwd"), "/ws")).toBeNull();
    const ok = workspaceEditsByPath(edit("file:///ws/b.c"), "/ws");
    expect([...ok!.files.keys()]).toEqual(["/ws/a.c", "/ws/b.c"]);
    const withOps = workspaceEditsByPath({ documentChanges: [{ kind: "create", uri: "file:///ws/n.c" }, { textDocument: { uri: "file:///ws/a.c" }, edits: [] }] }, "/ws");
    expect(withOps!.skippedOperations).toBe(1);
  });

  it("reads the document sync settings and React language ids", () => {
    expect(syncKind({ textDocumentSync: 2 })).toBe(2);
    expect(syncKind({ textDocumentSync: { change: 1, save: true } })).toBe(1);
    expect(syncKind({})).toBe(0);
    expect(wantsDidSave({ textDocumentSync: { change: 1, save: { includeText: false } } })).toBe(true);
    expect(wantsDidSave({ textDocumentSync: 1 })).toBe(false);
    expect(didOpenLanguageId("typescript", "/a/b.tsx")).toBe("typescriptreact");
    expect(didOpenLanguageId("javascript", "/a/b.jsx")).toBe("javascriptreact");
    expect(didOpenLanguageId("c", "/a/b.c")).toBe("c");
  });
});
