// The code editor the user works in: the one that last had the keyboard, while it is still shown.
// Menus, the palette and go-to-line act on it. Types only, so the editor core is not loaded early.

import type * as monaco from "monaco-editor";

type CodeEditor = monaco.editor.ICodeEditor;

let current: CodeEditor | null = null;
const focusListeners = new Set<(editor: CodeEditor) => void>();

export function noteEditorFocused(editor: CodeEditor): void {
  current = editor;
  for (const listener of focusListeners) listener(editor);
}

// Views that draw into editors (breakpoints in the gutter) learn of each editor as it gets the keyboard.
export function onEditorFocused(listener: (editor: CodeEditor) => void): () => void {
  focusListeners.add(listener);
  return () => focusListeners.delete(listener);
}

export function forgetEditor(editor: CodeEditor): void {
  if (current === editor) current = null;
}

// The editor, unless its tab was hidden or closed since.
export function activeCodeEditor(): CodeEditor | null {
  const node = current?.getDomNode();
  if (!current || !node || !node.isConnected || node.getClientRects().length === 0) return null;
  return current;
}

// Runs one of the editor's own actions with the keyboard back in the editor.
export function runEditorAction(id: string): boolean {
  const editor = activeCodeEditor();
  if (!editor) return false;
  editor.focus();
  const action = editor.getAction(id);
  if (action) void action.run();
  else editor.trigger("menu", id, null);
  return true;
}

export interface EditorActionInfo {
  id: string;
  label: string;
}

// The editor's own actions that can run now, for the palette ("Editor: " and the label).
export function editorActions(): EditorActionInfo[] {
  const editor = activeCodeEditor();
  if (!editor) return [];
  return editor
    .getSupportedActions()
    .filter((a) => a.label && a.isSupported())
    .map((a) => ({ id: a.id, label: a.label }));
}

export function lineCount(): number | null {
  return activeCodeEditor()?.getModel()?.getLineCount() ?? null;
}

export function goToLine(line: number): boolean {
  const editor = activeCodeEditor();
  const model = editor?.getModel();
  if (!editor || !model) return false;
  const target = Math.min(Math.max(1, line), model.getLineCount());
  editor.setPosition({ lineNumber: target, column: model.getLineFirstNonWhitespaceColumn(target) || 1 });
  editor.revealLineInCenter(target);
  editor.focus();
  return true;
}
