import { describe, expect, it } from "vitest";
import {
  applyTextEdits,
  contentChangesToHost,
  decorationStyle,
  diagnosticsToLsp,
  fromHostSelection,
  languageConfigurationFromHost,
  planWorkspaceEdit,
  toHostSelection,
} from "./docs_convert";

const r = (sl: number, sc: number, el: number, ec: number) => ({ start: { line: sl, character: sc }, end: { line: el, character: ec } });

describe("positions between the editor and the host", () => {
  it("turns one-based ranges and selections into zero-based ones and back, keeping the direction", () => {
    const changes = contentChangesToHost([{ range: { startLineNumber: 1, startColumn: 1, endLineNumber: 2, endColumn: 3 }, rangeLength: 7, text: "x" }]);
    expect(changes).toEqual([{ range: r(0, 0, 1, 2), rangeLength: 7, text: "x" }]);
    const backwards = { selectionStartLineNumber: 3, selectionStartColumn: 5, positionLineNumber: 1, positionColumn: 2 };
    const host = toHostSelection(backwards);
    expect(host).toEqual({ anchor: { line: 2, character: 4 }, active: { line: 0, character: 1 } });
    expect(fromHostSelection(host)).toEqual(backwards);
  });
});

describe("applyTextEdits", () => {
  it.each([
    ["inserts at one place keep their order", "abc", [{ range: r(0, 0, 0, 0), newText: "1" }, { range: r(0, 0, 0, 0), newText: "2" }], "12abc"],
    ["ranges refer to the original text", "one\ntwo\nthree", [{ range: r(2, 0, 2, 5), newText: "3" }, { range: r(0, 0, 0, 3), newText: "1" }], "1\ntwo\n3"],
    ["a deletion across a CRLF line end", "a\r\nb", [{ range: r(0, 1, 1, 0), newText: "" }], "ab"],
    ["positions past a line or the text are clamped", "ab\ncd", [{ range: r(0, 9, 0, 9), newText: "!" }, { range: r(7, 0, 7, 0), newText: "?" }], "ab!\ncd?"],
    ["an empty text takes an insert", "", [{ range: r(0, 0, 0, 0), newText: "new" }], "new"],
  ])("%s", (_name, text, edits, expected) => {
    expect(applyTextEdits(text, edits)).toBe(expected);
  });

  it("refuses overlapping edits", () => {
    expect(() => applyTextEdits("abcdef", [{ range: r(0, 0, 0, 3), newText: "" }, { range: r(0, 2, 0, 4), newText: "" }])).toThrow(/overlap/);
  });
});

describe("planWorkspaceEdit", () => {
  const roots = ["/work/project"];
  it("maps every operation to paths inside the roots, in order", () => {
    const plan = planWorkspaceEdit(
      [
        { kind: "text", uri: "file:///work/project/a%20b.txt", edits: [] },
        { kind: "create", uri: "file:///work/project/new.txt", contents: "hi" },
        { kind: "rename", oldUri: "file:///work/project/x", newUri: "file:///work/project/sub/y" },
        { kind: "delete", uri: "file:///work/project/old.txt", ignoreIfNotExists: true },
      ],
      roots,
    );
    expect(plan).toEqual({
      steps: [
        { kind: "text", path: "/work/project/a b.txt", edits: [] },
        { kind: "create", path: "/work/project/new.txt", overwrite: false, ignoreIfExists: false, contents: "hi" },
        { kind: "rename", from: "/work/project/x", to: "/work/project/sub/y", overwrite: false, ignoreIfExists: false },
        { kind: "delete", path: "/work/project/old.txt", ignoreIfNotExists: true },
      ],
    });
  });

  it.each([
    ["a file outside the roots", { kind: "text", uri: "file:///etc/passwd", edits: [] }],
    ["a path that climbs out", { kind: "delete", uri: "file:///work/project/../other/x" }],
    ["a look-alike sibling folder", { kind: "create", uri: "file:///work/project-evil/x" }],
    ["the root itself", { kind: "delete", uri: "file:///work/project" }],
    ["another scheme", { kind: "text", uri: "untitled:Untitled-1", edits: [] }],
    ["a rename out of the workspace", { kind: "rename", oldUri: "file:///work/project/a", newUri: "file:///tmp/a" }],
  ])("refuses the whole edit for %s", (_name, outside) => {
    const plan = planWorkspaceEdit([{ kind: "text", uri: "file:///work/project/ok.txt", edits: [] }, outside], roots);
    expect(plan).toHaveProperty("refused");
  });
});

describe("diagnosticsToLsp", () => {
  it("shifts severities by one and keeps only known tags", () => {
    expect(
      diagnosticsToLsp([
        { range: r(0, 0, 0, 1), message: "e", severity: 0, code: "x", source: "s", tags: [1, 7] },
        { range: r(1, 0, 1, 1), message: "h", severity: 3 },
        { range: r(1, 0, 1, 1), message: "odd", severity: 42 },
        { message: "no range" },
      ]),
    ).toEqual([
      { range: r(0, 0, 0, 1), message: "e", severity: 1, code: "x", source: "s", tags: [1] },
      { range: r(1, 0, 1, 1), message: "h", severity: 4 },
      { range: r(1, 0, 1, 1), message: "odd", severity: 1 },
    ]);
  });
});

describe("decorationStyle", () => {
  it("makes class rules for the plain styles and quoted text before and after", () => {
    const style = decorationStyle("zolt-decoration-1", { backgroundColor: "rgba(255,0,0,0.3)", after: { contentText: 'say "hi"', color: "gray" }, isWholeLine: true }, true);
    expect(style.className).toBe("zolt-deco-zolt-decoration-1");
    expect(style.afterClassName).toBe("zolt-deco-zolt-decoration-1-after");
    expect(style.beforeClassName).toBeNull();
    expect(style.isWholeLine).toBe(true);
    expect(style.css).toContain(".monaco-editor .zolt-deco-zolt-decoration-1 { background-color: rgba(255,0,0,0.3); }");
    expect(style.css).toContain('::after { content: "say \\"hi\\""; color: gray; }');
    expect(style.inlineClassName).toBeNull();
  });

  it("drops values that could end their declaration and escapes text that could end the sheet", () => {
    const style = decorationStyle("k", { color: "red; } body { display: none", backgroundColor: "blue", after: { contentText: "</style><script>" } }, false);
    expect(style.css).not.toContain("display");
    expect(style.css).toContain("background-color: blue;");
    expect(style.css).not.toContain("</style>");
  });

  it("takes the theme's own values over the common ones", () => {
    const dark = decorationStyle("k", { color: "black", dark: { color: "white" } }, true);
    expect(dark.css).toContain(".monaco-editor .zolt-deco-k-text { color: white; }");
    expect(dark.inlineClassName).toBe("zolt-deco-k-text");
    expect(dark.className).toBeNull();
    expect(decorationStyle("k", { color: "black", dark: { color: "white" } }, false).css).toContain("color: black;");
  });
});

describe("languageConfigurationFromHost", () => {
  it("rebuilds regular expressions and drops broken ones", () => {
    const config = languageConfigurationFromHost({
      comments: { lineComment: "#", blockComment: ["/*", "*/"] },
      brackets: [["(", ")"]],
      wordPattern: { source: "[a-z]+", flags: "gi" },
      indentationRules: { increaseIndentPattern: { source: "{$", flags: "" }, decreaseIndentPattern: { source: "(", flags: "" } },
    });
    expect(config.comments).toEqual({ lineComment: "#", blockComment: ["/*", "*/"] });
    expect(config.brackets).toEqual([["(", ")"]]);
    expect(config.wordPattern).toEqual(/[a-z]+/i);
    // The broken decrease pattern makes the rules incomplete: none are set.
    expect(config.indentationRules).toBeUndefined();
  });
});
