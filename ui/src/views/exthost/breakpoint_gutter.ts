// Breakpoints in the editor's gutter: a dot on each line that has one, and a click in the gutter sets
// or removes one. Editors join once they have had the keyboard.

import type * as monaco from "monaco-editor";
import { toggleBreakpoint, useBreakpoints } from "../../exthost/breakpoints";
import { onEditorFocused } from "../editor/active_editor";
import { contributedDebuggers } from "./debug";
import "./debug.css";

type CodeEditor = monaco.editor.ICodeEditor;

// Monaco's number for a mouse target in the glyph margin.
const GLYPH_MARGIN_TARGET = 2;

const joined = new Map<CodeEditor, monaco.editor.IEditorDecorationsCollection>();

function decorate(editor: CodeEditor): void {
  const collection = joined.get(editor);
  const model = editor.getModel();
  if (!collection || !model) return;
  const path = model.uri.scheme === "file" ? model.uri.path : null;
  const lines = useBreakpoints
    .getState()
    .list.filter((b) => path !== null && b.path === path && b.line !== undefined)
    .map((b) => ({ line: b.line!, enabled: b.enabled }));
  collection.set(
    lines.map(({ line, enabled }) => ({
      range: { startLineNumber: line, startColumn: 1, endLineNumber: line, endColumn: 1 },
      options: { glyphMarginClassName: enabled ? "zv-breakpoint" : "zv-breakpoint zv-breakpoint-off", glyphMarginHoverMessage: { value: "Breakpoint" } },
    })),
  );
}

function join(editor: CodeEditor): void {
  if (joined.has(editor) || contributedDebuggers().length === 0) return;
  editor.updateOptions({ glyphMargin: true });
  joined.set(editor, editor.createDecorationsCollection([]));
  editor.onMouseDown((event) => {
    const model = editor.getModel();
    if (event.target.type !== GLYPH_MARGIN_TARGET || !model || model.uri.scheme !== "file" || !event.target.position) return;
    toggleBreakpoint(model.uri.path, event.target.position.lineNumber);
  });
  editor.onDidChangeModel(() => decorate(editor));
  editor.onDidDispose(() => joined.delete(editor));
  decorate(editor);
}

export function installBreakpointGutter(): void {
  onEditorFocused(join);
  useBreakpoints.subscribe(() => {
    for (const editor of joined.keys()) decorate(editor);
  });
}
