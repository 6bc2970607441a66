import { describe, expect, it } from "vitest";
import {
  codeActionsAnswer,
  completionAnswer,
  foldingAnswer,
  hoverAnswer,
  inlayHintOf,
  locationsAnswer,
  markerToDiagnostic,
  RUN_COMMAND_REF,
  selectionRangesAnswer,
  semanticTokensAnswer,
  symbolsAnswer,
  workspaceEditAnswer,
} from "./language_convert";

const at = (line: number, character: number) => ({ line, character });
const range = (l1: number, c1: number, l2: number, c2: number) => ({ start: at(l1, c1), end: at(l2, c2) });
const editorRange = (l1: number, c1: number, l2: number, c2: number) => ({ startLineNumber: l1, startColumn: c1, endLineNumber: l2, endColumn: c2 });

describe("answers of extensions' language providers", () => {
  it("converts completion items, keeping their ids and running their commands by reference", () => {
    const answer = completionAnswer({
      cacheId: 4,
      isIncomplete: true,
      items: [
        { label: "zoltGreeting", id: 0, kind: 3, insertTextFormat: 2, insertText: "zoltGreeting(${1:name})" },
        { label: "bye", id: 1, kind: 14, textEdit: { newText: "bye", range: range(1, 0, 1, 2) }, command: { id: "x.y", title: "t", ref: "lang7" } },
        { id: 2 },
      ],
    })!;
    expect(answer.cacheId).toBe(4);
    expect(answer.incomplete).toBe(true);
    // An item without a label is dropped rather than breaking the list.
    expect(answer.items).toHaveLength(2);
    expect(answer.items[0].data).toMatchObject({ kind: "Function", snippet: true, insertText: "zoltGreeting(${1:name})", range: undefined });
    expect(answer.items[1].data).toMatchObject({ kind: "Keyword", range: editorRange(2, 1, 2, 3) });
    expect(answer.items[1].command).toEqual({ id: RUN_COMMAND_REF, title: "t", tooltip: undefined, arguments: ["lang7"] });
    expect(completionAnswer(null)).toBeNull();
  });

  it("converts hovers and drops empty ones", () => {
    expect(hoverAnswer({ contents: [{ kind: "markdown", value: "**x**" }], range: range(0, 1, 0, 3) })).toEqual({
      contents: [{ value: "**x**" }],
      range: editorRange(1, 2, 1, 4),
    });
    expect(hoverAnswer({ contents: [{ kind: "markdown", value: "" }] })).toBeNull();
  });

  it("converts locations and location links, skipping malformed entries", () => {
    expect(
      locationsAnswer([
        { uri: "file:///a.ini", range: range(0, 0, 0, 4) },
        { targetUri: "file:///b.ini", targetRange: range(1, 0, 3, 0), targetSelectionRange: range(1, 2, 1, 5), originSelectionRange: range(4, 0, 4, 1) },
        { uri: "file:///c.ini" },
      ]),
    ).toEqual([
      { uri: "file:///a.ini", range: editorRange(1, 1, 1, 5) },
      { uri: "file:///b.ini", range: editorRange(2, 1, 4, 1), targetSelectionRange: editorRange(2, 3, 2, 6), originSelectionRange: editorRange(5, 1, 5, 2) },
    ]);
  });

  it("keeps the text edits of a workspace edit and counts its file operations", () => {
    expect(
      workspaceEditAnswer({
        documentChanges: [
          { textDocument: { uri: "file:///a.ini", version: null }, edits: [{ range: range(1, 0, 1, 4), newText: "label" }] },
          { kind: "rename", oldUri: "file:///a.ini", newUri: "file:///b.ini" },
        ],
      }),
    ).toEqual({ edits: [{ uri: "file:///a.ini", edit: { range: editorRange(2, 1, 2, 5), text: "label" } }], skipped: 1 });
  });

  it("converts code actions with their edits, commands and reasons", () => {
    const answer = codeActionsAnswer({
      cacheId: 2,
      actions: [
        { id: 0, title: "Fix", kind: "quickfix", isPreferred: true, edit: { documentChanges: [] } },
        { id: 1, title: "Later", disabled: { reason: "not now" } },
        { id: 2, title: "Run", command: { id: "c", title: "Run", ref: "lang3" } },
        { id: 3 },
      ],
    })!;
    expect(answer.actions.map((a) => a.title)).toEqual(["Fix", "Later", "Run"]);
    expect(answer.actions[0]).toMatchObject({ kind: "quickfix", isPreferred: true, edit: { edits: [], skipped: 0 } });
    expect(answer.actions[1].disabled).toBe("not now");
    expect(answer.actions[2].command?.arguments).toEqual(["lang3"]);
  });

  it("shifts symbol, folding and hint numbering to the editor's", () => {
    const [symbol] = symbolsAnswer([
      { name: "main", kind: 5, range: range(0, 0, 3, 0), selectionRange: range(0, 1, 0, 5), children: [{ name: "key", kind: 8, range: range(1, 0, 1, 3) }] },
    ])!;
    expect(symbol).toMatchObject({ kind: 4, range: editorRange(1, 1, 4, 1), selectionRange: editorRange(1, 2, 1, 6) });
    expect(symbol.children[0]).toMatchObject({ name: "key", kind: 7, selectionRange: editorRange(2, 1, 2, 4) });
    // A symbol information (with a location) converts as well.
    expect(symbolsAnswer([{ name: "x", kind: 13, containerName: "c", location: { uri: "file:///a", range: range(2, 0, 2, 1) } }])![0]).toMatchObject({ kind: 12, containerName: "c", range: editorRange(3, 1, 3, 2) });
    expect(foldingAnswer([{ start: 0, end: 4, kind: "region" }, { start: 5, end: 2 }])).toEqual([{ start: 1, end: 5, kind: "region" }]);
    expect(inlayHintOf({ id: 1, position: at(2, 3), label: [{ value: ": int", command: { id: "c", title: "", ref: "r" } }], kind: 1, paddingLeft: true })).toMatchObject({
      position: { lineNumber: 3, column: 4 },
      label: [{ label: ": int", command: { arguments: ["r"] } }],
      kind: 1,
      paddingLeft: true,
    });
    expect(selectionRangesAnswer([[range(0, 1, 0, 2), range(0, 0, 0, 5)]])).toEqual([[{ range: editorRange(1, 2, 1, 3) }, { range: editorRange(1, 1, 1, 6) }]]);
  });

  it("takes semantic tokens only in whole groups of five", () => {
    const answer = semanticTokensAnswer({ resultId: "t1", data: [0, 1, 4, 0, 0] })!;
    expect(answer.resultId).toBe("t1");
    expect(Array.from(answer.data)).toEqual([0, 1, 4, 0, 0]);
    expect(semanticTokensAnswer({ data: [0, 1, 4] })).toBeNull();
    expect(semanticTokensAnswer({ data: [0, -1, 4, 0, 0] })).toBeNull();
  });

  it.each([
    [8, 0],
    [4, 1],
    [2, 2],
    [1, 3],
  ])("a marker of editor severity %i is a diagnostic of severity %i", (editor, host) => {
    const diagnostic = markerToDiagnostic({ startLineNumber: 2, startColumn: 1, endLineNumber: 2, endColumn: 5, message: "bad", severity: editor, code: { value: "E1" } });
    expect(diagnostic).toEqual({ range: range(1, 0, 1, 4), message: "bad", severity: host, code: "E1" });
  });
});
