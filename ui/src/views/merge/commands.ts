// The merge-conflict commands: they act on the conflict markers of the code editor the user works in,
// which is the result editor while a merge pane has the keyboard, and can open a conflicted file's
// merge pane.

import type * as monaco from "monaco-editor";
import { registerCommands, type Command } from "../../commands/registry";
import { dockApi } from "../../layout/dock";
import { notify } from "../../ui/notify";
import { activeCodeEditor } from "../editor/active_editor";
import { findConflicts, nextConflict, previousConflict, takeSideEverywhere, type ConflictBlock, type Side } from "./conflicts";
import { openMerge } from "./open";

const CATEGORY = "Merge Conflict";

interface Target {
  editor: monaco.editor.ICodeEditor;
  model: monaco.editor.ITextModel;
}

function target(): Target | null {
  const editor = activeCodeEditor();
  const model = editor?.getModel();
  if (!editor || !model || editor.getRawOptions().readOnly) return null;
  return { editor, model };
}

function conflictsOf(t: Target | null): ConflictBlock[] {
  return t ? findConflicts(t.model.getValue()) : [];
}

const hasConflicts = () => conflictsOf(target()).length > 0;

function acceptAll(side: Side): void {
  const t = target();
  if (!t) return;
  const { text, taken, leftAlone } = takeSideEverywhere(t.model.getValue(), side);
  if (taken > 0) {
    // One undoable edit of the whole text keeps the line ends exactly as the model has them.
    t.editor.pushUndoStop();
    t.editor.executeEdits("merge-conflict", [{ range: t.model.getFullModelRange(), text }]);
    t.editor.pushUndoStop();
  }
  if (leftAlone > 0) {
    const what = leftAlone === 1 ? "One conflict was" : `${leftAlone} conflicts were`;
    notify("warning", `${what} left as it stands: its markers are nested or incomplete, so the sides cannot be told apart.`);
  }
}

function move(step: 1 | -1): void {
  const t = target();
  if (!t) return;
  const line = t.editor.getPosition()?.lineNumber ?? 0;
  const blocks = conflictsOf(t);
  const block = step === 1 ? nextConflict(blocks, line) : previousConflict(blocks, line);
  if (!block) return;
  t.editor.setPosition({ lineNumber: block.start, column: 1 });
  t.editor.revealLineInCenter(block.start);
  t.editor.focus();
}

// The file of the active editor pane when its text holds conflicts (a merge pane is one already).
function conflictedFile(): string | null {
  const panel = dockApi()?.activePanel;
  if (!panel || panel.api.component !== "editor") return null;
  const path = (panel.params as { path?: unknown } | undefined)?.path;
  const t = target();
  if (typeof path !== "string" || !t || t.model.uri.scheme !== "file" || t.model.uri.path !== path) return null;
  return conflictsOf(t).length > 0 ? path : null;
}

export function mergeConflictCommands(): Command[] {
  return [
    { id: "merge-conflict.accept.all-current", title: "Accept All Current", category: CATEGORY, when: hasConflicts, run: () => acceptAll("current") },
    { id: "merge-conflict.accept.all-incoming", title: "Accept All Incoming", category: CATEGORY, when: hasConflicts, run: () => acceptAll("incoming") },
    { id: "merge-conflict.accept.all-both", title: "Accept All Both", category: CATEGORY, when: hasConflicts, run: () => acceptAll("both") },
    { id: "merge-conflict.next", title: "Next Conflict", category: CATEGORY, when: hasConflicts, run: () => move(1) },
    { id: "merge-conflict.previous", title: "Previous Conflict", category: CATEGORY, when: hasConflicts, run: () => move(-1) },
    {
      id: "merge-conflict.openMergeEditor",
      title: "Open in Merge Editor",
      category: CATEGORY,
      when: () => conflictedFile() !== null,
      run: () => {
        const path = conflictedFile();
        if (path) openMerge(path);
      },
    },
  ];
}

export function registerMergeConflictCommands(): () => void {
  return registerCommands(mergeConflictCommands());
}
