// What the focused code editor reports for the status bar: position, selection, indentation and
// language; the document adds its encoding and line ends.
import { create } from "zustand";

export interface EditorStatus {
  path: string;
  line: number;
  column: number;
  selected: number;
  language: string;
  tabSize: number;
  insertSpaces: boolean;
}

export const useEditorStatus = create<{ status: EditorStatus | null }>(() => ({ status: null }));

export function setEditorStatus(status: EditorStatus): void {
  useEditorStatus.setState({ status });
}

export function clearEditorStatus(path: string): void {
  if (useEditorStatus.getState().status?.path === path) useEditorStatus.setState({ status: null });
}
