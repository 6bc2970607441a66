// What the focused code editor reports for the status bar (position, selection, indentation and
// language; the document adds its encoding and line ends), and the texts the status bar makes of it.
import { create } from "zustand";

export interface EditorStatus {
  path: string;
  line: number;
  column: number;
  // Characters selected, summed over every cursor's selection.
  selected: number;
  // The number of cursors.
  selections: number;
  language: string;
  // The code editor's id of the language ("typescript"): the language servers are chosen by it.
  languageId: string;
  tabSize: number;
  insertSpaces: boolean;
}

export const useEditorStatus = create<{ status: EditorStatus | null }>(() => ({ status: null }));

// An unchanged status is not set again, so the status bar does not re-render for nothing.
export function setEditorStatus(status: EditorStatus): void {
  const old = useEditorStatus.getState().status;
  if (old && (Object.keys(status) as (keyof EditorStatus)[]).every((key) => old[key] === status[key])) return;
  useEditorStatus.setState({ status });
}

export function clearEditorStatus(path: string): void {
  if (useEditorStatus.getState().status?.path === path) useEditorStatus.setState({ status: null });
}

// "Ln 12, Col 5", then what is selected: "(7 selected)" for one selection, the number of cursors
// when there are several.
export function positionText(status: Pick<EditorStatus, "line" | "column" | "selected" | "selections">): string {
  const at = `Ln ${status.line}, Col ${status.column}`;
  if (status.selections > 1) {
    return status.selected > 0
      ? `${at} (${status.selections} selections, ${status.selected} selected)`
      : `${at} (${status.selections} selections)`;
  }
  return status.selected > 0 ? `${at} (${status.selected} selected)` : at;
}

export function indentText(insertSpaces: boolean, tabSize: number): string {
  return insertSpaces ? `Spaces: ${tabSize}` : `Tab Size: ${tabSize}`;
}

// The language mode by its display name ("TypeScript"), else by its id; plain text for none.
export function languageText(id: string, aliases?: readonly string[]): string {
  if (aliases && aliases.length > 0 && aliases[0]) return aliases[0];
  if (!id || id === "plaintext") return "Plain Text";
  return id;
}
