// The three parts of the merge editor in the code editor: the current and incoming sides (read-only)
// above, and the result below. The result is the working file's own document, shared with its
// editors, so an edit here is an edit of the file and saves like one.
import "../editor/monaco_env";
import * as monaco from "monaco-editor";
import { useCallback, useEffect, useRef, useState } from "react";
import { ArrowDown, ArrowUp } from "lucide-react";
import { useSetting } from "../../settings/effective";
import { forgetEditor, noteEditorFocused } from "../editor/active_editor";
import { acquireModel, releaseModel } from "../editor/CodeEditor";
import { saveDocument, type TextFileAnswer } from "../editor/documents";
import { editorTheme } from "../editor/editor_theme";
import {
  conflictAt,
  conflictCountText,
  findConflicts,
  nextConflict,
  previousConflict,
  takeSide,
  type ConflictBlock,
  type Side,
} from "./conflicts";

export interface MergeSides {
  // Null when the file does not exist on that side (deleted there).
  current: string | null;
  incoming: string | null;
}

export interface MergeActions {
  // Both get the result's text as it stands.
  complete(text: string): void;
  resolveWithAgent(conflicts: number): void;
  // The count of blocks left in the result, after every change.
  counted(conflicts: number): void;
}

let sideModels = 0;

// A read-only model of one side, coloured by the file's name.
function sideModel(path: string, side: string, text: string | null): monaco.editor.ITextModel {
  sideModels += 1;
  const uri = monaco.Uri.from({ scheme: "zolt-merge", path, query: `${side}-${sideModels}` });
  return monaco.editor.createModel(text ?? "", undefined, uri);
}

function Side({ label, model, missing, fontSize }: { label: string; model: monaco.editor.ITextModel; missing: boolean; fontSize: number }) {
  const host = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!host.current) return;
    const editor = monaco.editor.create(host.current, {
      model,
      readOnly: true,
      automaticLayout: true,
      theme: editorTheme(),
      fixedOverflowWidgets: true,
      minimap: { enabled: false },
      fontSize,
    });
    return () => editor.dispose();
  }, [model, fontSize]);
  return (
    <div className="zv-merge-side">
      <div className="zv-merge-label">
        {label}
        {missing && <span className="zv-muted"> (deleted on this side)</span>}
      </div>
      <div ref={host} className="zv-monaco" />
    </div>
  );
}

export default function MergeEditors({
  path,
  file,
  sides,
  active,
  actions,
}: {
  path: string;
  file: TextFileAnswer;
  sides: MergeSides;
  active: boolean;
  actions: MergeActions;
}) {
  const resultHost = useRef<HTMLDivElement>(null);
  const resultRef = useRef<monaco.editor.IStandaloneCodeEditor | null>(null);
  const modelRef = useRef<monaco.editor.ITextModel | null>(null);
  const fontSize = useSetting("editor.fontSize", 14);
  const [blocks, setBlocks] = useState<ConflictBlock[]>([]);
  const [cursor, setCursor] = useState(1);
  const [current] = useState(() => sideModel(path, "current", sides.current));
  const [incoming] = useState(() => sideModel(path, "incoming", sides.incoming));

  useEffect(() => () => current.dispose(), [current]);
  useEffect(() => () => incoming.dispose(), [incoming]);
  useEffect(() => {
    if (current.getValue() !== (sides.current ?? "")) current.setValue(sides.current ?? "");
    if (incoming.getValue() !== (sides.incoming ?? "")) incoming.setValue(sides.incoming ?? "");
  }, [sides, current, incoming]);

  useEffect(() => {
    const el = resultHost.current;
    if (!el) return;
    const model = acquireModel(path, file).model;
    modelRef.current = model;
    const editor = monaco.editor.create(el, {
      model,
      automaticLayout: true,
      theme: editorTheme(),
      fixedOverflowWidgets: true,
      fontSize,
    });
    resultRef.current = editor;
    // The conflicting lines stand out while they are left, so the count has something to point at.
    const marks = editor.createDecorationsCollection();
    const recount = () => {
      const found = findConflicts(model.getValue());
      setBlocks(found);
      marks.set(
        found.map((b) => ({
          range: new monaco.Range(b.start, 1, b.end, 1),
          options: { isWholeLine: true, className: "zv-merge-conflict-line" },
        })),
      );
    };
    recount();
    const changes = model.onDidChangeContent(recount);
    const moves = editor.onDidChangeCursorPosition((event) => setCursor(event.position.lineNumber));
    // The merge-conflict commands of the palette act on the result while it has the keyboard.
    const focused = editor.onDidFocusEditorText(() => noteEditorFocused(editor));
    editor.addAction({
      id: "zolt.save",
      label: "Save",
      keybindings: [monaco.KeyMod.CtrlCmd | monaco.KeyCode.KeyS],
      run: () => void saveDocument(path),
    });
    return () => {
      changes.dispose();
      moves.dispose();
      focused.dispose();
      forgetEditor(editor);
      editor.dispose();
      resultRef.current = null;
      modelRef.current = null;
      releaseModel(path);
    };
    // The file only seeds the shared model; later text arrives through the document.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [path]);

  useEffect(() => {
    resultRef.current?.updateOptions({ fontSize });
  }, [fontSize]);

  useEffect(() => {
    if (active) resultRef.current?.focus();
  }, [active]);

  const cursorLine = () => resultRef.current?.getPosition()?.lineNumber ?? 0;

  const moveTo = useCallback((block: ConflictBlock | null) => {
    const editor = resultRef.current;
    if (!editor || !block) return;
    editor.setPosition({ lineNumber: block.start, column: 1 });
    editor.revealLineInCenter(block.start);
    editor.focus();
  }, []);

  // Takes a side of the block under the cursor, else of the next one.
  const take = (side: Side) => {
    const editor = resultRef.current;
    const model = modelRef.current;
    if (!editor || !model) return;
    const text = model.getValue();
    const found = findConflicts(text);
    const block = conflictAt(found, cursorLine()) ?? nextConflict(found, cursorLine());
    if (!block) return;
    // One undoable edit of the whole text keeps the line ends exactly as the model has them.
    editor.pushUndoStop();
    editor.executeEdits("zolt.merge", [{ range: model.getFullModelRange(), text: takeSide(text, block, side) }]);
    editor.pushUndoStop();
    editor.setPosition({ lineNumber: Math.min(block.start, model.getLineCount()), column: 1 });
    editor.revealLineInCenter(block.start);
  };

  const count = blocks.length;
  const { counted } = actions;
  useEffect(() => counted(count), [counted, count]);
  const result = () => modelRef.current?.getValue() ?? "";
  return (
    <div className="zv-merge-body">
      <div className="zv-toolbar zv-merge-toolbar">
        <span className="zv-merge-count" data-conflicts={count}>
          {conflictCountText(count)}
        </span>
        <button
          className="zv-icon"
          aria-label="Previous Conflict"
          title="Previous Conflict"
          disabled={count === 0}
          onClick={() => moveTo(previousConflict(findConflicts(result()), cursorLine()))}
        >
          <ArrowUp size={14} />
        </button>
        <button
          className="zv-icon"
          aria-label="Next Conflict"
          title="Next Conflict"
          disabled={count === 0}
          onClick={() => moveTo(nextConflict(findConflicts(result()), cursorLine()))}
        >
          <ArrowDown size={14} />
        </button>
        <span className="zv-merge-spacer" />
        <button data-action="take-current" className="zv-button" disabled={count === 0} onClick={() => take("current")}>
          Accept Current
        </button>
        <button data-action="take-incoming" className="zv-button" disabled={count === 0} onClick={() => take("incoming")}>
          Accept Incoming
        </button>
        <button data-action="take-both" className="zv-button" disabled={count === 0} onClick={() => take("both")}>
          Accept Both
        </button>
        <button data-action="resolve-with-agent" className="zv-button" onClick={() => actions.resolveWithAgent(count)}>
          Resolve with Agent
        </button>
        <button data-action="complete" className="zv-primary zv-merge-complete" onClick={() => actions.complete(result())}>
          Complete Merge
        </button>
      </div>
      <div className="zv-merge-sides">
        <Side label="Current" model={current} missing={sides.current === null} fontSize={fontSize} />
        <Side label="Incoming" model={incoming} missing={sides.incoming === null} fontSize={fontSize} />
      </div>
      <div className="zv-merge-label">Result</div>
      <div ref={resultHost} className="zv-monaco zv-merge-result" data-merge-path={path} data-cursor-line={cursor} />
    </div>
  );
}
